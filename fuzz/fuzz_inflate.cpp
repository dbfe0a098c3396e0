// The inflater alone against the system zlib. An input is one control byte
// and a zlib stream. The stated size is what zlib inflates the stream to
// (as far as 1 MiB), or, as the control byte says, one more or one fewer, or
// a size of its own; the inflater must give zlib's bytes where zlib inflates
// the whole stream to exactly that size, and fail where zlib does not,
// whether asked for everything at once or a few bytes at a time.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "input/inflate.h"
#include "zlib_oracle.h"

namespace {

struct Source {
    const uint8_t* bytes;
    size_t length, at;
    static uint32_t pull(void* self, uint8_t* into, uint32_t count) {
        Source& s = *static_cast<Source*>(self);
        size_t n = count;
        if (n > s.length - s.at) n = s.length - s.at;
        memcpy(into, s.bytes + s.at, n);
        s.at += n;
        return uint32_t(n);
    }
};

// What zlib inflates the stream to without a stated size, up to `room` bytes.
size_t zlibLength(const uint8_t* stream, size_t length, size_t room) {
    std::vector<uint8_t> out(room);
    z_stream s{};
    if (inflateInit(&s) != Z_OK) return 0;
    s.next_in = const_cast<Bytef*>(stream);
    s.avail_in = uInt(length);
    s.next_out = out.data();
    s.avail_out = uInt(room);
    int status;
    do status = inflate(&s, Z_FINISH);
    while (status == Z_OK);
    const size_t produced = s.total_out;
    inflateEnd(&s);
    return produced;
}

[[noreturn]] void mismatch(const char* what, uint32_t stated) {
    std::fprintf(stderr, "fuzz_inflate: %s (stated size %u)\n", what, stated);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t control = data[0];
    const uint8_t* stream = data + 1;
    const size_t length = size - 1;
    uint32_t stated = uint32_t(zlibLength(stream, length, 1 << 20));
    switch (control & 3) {
        case 1: ++stated; break;
        case 2: stated = stated ? stated - 1 : 0; break;
        case 3: stated = uint32_t(control) << 4; break;
        default: break;
    }
    std::vector<uint8_t> expected;
    const bool zlibOk = testhost::zlibInflatesTo(stream, length, stated, &expected);

    // Whole, then in steps.
    for (int pass = 0; pass < 2; ++pass) {
        Source source{stream, length, 0};
        id3::Inflater inflater(&Source::pull, &source, uint32_t(length), stated);
        const uint32_t step = pass ? 1 + (control >> 4) * 37 : UINT32_MAX;
        std::vector<uint8_t> out(stated);
        uint32_t have = 0;
        while (!inflater.failed() && !inflater.done()) {
            const uint32_t want = stated - have < step ? stated : have + step;
            const uint32_t got = inflater.produce(out.data(), have, want);
            if (got < have || got > want) mismatch("produced outside the bytes asked", stated);
            if (!inflater.failed() && got != want) mismatch("came up short without failing", stated);
            // What it produced before failing, or on the way, is zlib's as far as it goes.
            if (zlibOk && got > have && memcmp(out.data() + have, expected.data() + have, got - have) != 0)
                mismatch("bytes differ from zlib's", stated);
            have = got;
        }
        if (source.at > length) mismatch("pulled past the stream", stated);
        if (inflater.done() != zlibOk) mismatch(zlibOk ? "refused what zlib inflates" : "took what zlib refuses", stated);
    }
    return 0;
}
