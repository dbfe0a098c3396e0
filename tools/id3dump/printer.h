// What every way of showing a file is: an OutputSink that renders the file
// into text for standard output.
#pragma once

#include <string>

#include "filter.h"

namespace id3dump {

class Printer : public OutputSink {
public:
    // Everything to print for the file; complete once finish() was called.
    std::string takeOutput() { return std::move(out_); }
    // Warnings for standard error, one line each without the program name.
    std::string takeWarnings() { return std::move(warnings_); }

protected:
    std::string out_;
    std::string warnings_;
};

}  // namespace id3dump
