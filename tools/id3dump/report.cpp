/*
 * Flushes standard output before writing each error to standard error.
 */
#include "report.h"

#include <cstdio>

namespace id3dump {

void complain(const std::string& message) {
    std::fflush(stdout);
    std::fprintf(stderr, "id3dump: %s\n", message.c_str());
}

}  // namespace id3dump
