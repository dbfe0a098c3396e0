// The buffered character reader driven by each input's program of takes,
// tells, seeks and stream mishaps, checked against a model of the stream.
#include <cstdio>
#include <cstdlib>

#include "charreader_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> violations = robustness::checkCharReaderInput(data, size);
    if (!violations.empty()) {
        for (const std::string& v : violations) std::fprintf(stderr, "fuzz_charreader: %s\n", v.c_str());
        std::abort();
    }
    return 0;
}
