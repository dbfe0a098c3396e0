// The whole protocol on each input, as a host drives it: three control bytes
// choose the host's behaviour, the rest is the file. Every invariant of the
// checker must hold, and a reading stopped after frames (in the same or in
// fresh instances) must equal the one-shot reading. Half the mutations are
// libFuzzer's own (with protocol.dict), the others rewrite the fields of the
// file's ID3v2 shape (shape_mutator.h), and some inputs get both.
#include <cstdio>
#include <cstdlib>

#include "loader.h"
#include "protocol_check.h"
#include "services.h"
#include "shape_mutator.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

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

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned int seed) {
    const unsigned choice = seed % 4;
    if (choice < 2) return LLVMFuzzerMutate(data, size, maxSize);
    if (choice == 3) size = LLVMFuzzerMutate(data, size, maxSize);
    const size_t shaped = fuzzshapes::mutateShape(data, size, maxSize, seed / 4);
    return shaped ? shaped : LLVMFuzzerMutate(data, size, maxSize);
}
