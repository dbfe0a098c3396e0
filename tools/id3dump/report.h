// Error lines on standard error, each naming the program.
#pragma once

#include <string>

namespace id3dump {

// Prints "id3dump: MESSAGE" on standard error, after what is pending on
// standard output, so that an error follows the output it concerns.
void complain(const std::string& message);

}  // namespace id3dump
