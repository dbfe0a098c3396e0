// The whole protocol on each input, as a host drives it: three control bytes
// choose the host's behaviour, the rest is the file. Every invariant of the
// checker must hold, and a reading stopped after frames (in the same or in
// fresh instances) must equal the one-shot reading.
#include <cstdio>
#include <cstdlib>

#include "loader.h"
#include "protocol_check.h"
#include "services.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    testhost::Filter::get();  // load the filter before the first input, so its coverage counts
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const testhost::WorkBound bound = robustness::fuzzWorkBound();
    testhost::services().reset();
    std::vector<std::string> violations = robustness::checkProtocolInput(data, size, bound);
    if (!violations.empty()) {
        for (const std::string& v : violations) std::fprintf(stderr, "fuzz_protocol: %s\n", v.c_str());
        std::abort();
    }
    return 0;
}
