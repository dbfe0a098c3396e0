#include "input/inflate.h"

namespace id3 {

namespace {

// Length codes 257..285 and distance codes 0..29: base and extra bits.
constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t kDistanceBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                        193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which a dynamic block stores the code lengths' code lengths.
constexpr uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

constexpr uint32_t kAdlerModulus = 65521;
constexpr uint32_t kAdlerRun = 5552;  // bytes summed before the sums could overflow

}  // namespace

Inflater::Inflater(Pull pull, void* source, uint32_t compressed, uint32_t stated)
    : pull_(pull), source_(source), unpulled_(compressed), stated_(stated) {
    if (uint64_t(stated) > uint64_t(compressed) * kMaxRatio) mode_ = Mode::Failed;
}

bool Inflater::byte(uint8_t* value) {
    if (inAt_ == inHeld_) {
        const uint32_t want = unpulled_ < sizeof in_ ? unpulled_ : uint32_t(sizeof in_);
        const uint32_t got = want && !sourceEnded_ ? pull_(source_, in_, want) : 0;
        if (got == 0) return fail();  // the stream ends before the deflate data does
        unpulled_ -= got;
        sourceEnded_ = got < want;  // a short pull ends the source
        inAt_ = 0;
        inHeld_ = uint16_t(got);
    }
    *value = in_[inAt_++];
    return true;
}

bool Inflater::bits(int n, uint32_t* value) {
    while (bitCount_ < n) {
        uint8_t next;
        if (!byte(&next)) return false;
        bitBuffer_ |= uint32_t(next) << bitCount_;
        bitCount_ += 8;
    }
    *value = bitBuffer_ & ((1u << n) - 1);
    bitBuffer_ = n < 32 ? bitBuffer_ >> n : 0;
    bitCount_ -= n;
    return true;
}

// Canonical codes, one bit at a time: at most 15 steps a symbol.
bool Inflater::decode(const Huffman& h, int* symbol) {
    int code = 0, first = 0, index = 0;
    for (int len = 1; len <= kMaxBits; ++len) {
        uint32_t bit;
        if (!bits(1, &bit)) return false;
        code |= int(bit);
        const int count = h.count[len];
        if (code - count < first) {
            *symbol = h.symbol[index + (code - first)];
            return true;
        }
        index += count;
        first = (first + count) << 1;
        code <<= 1;
    }
    return fail();  // a code no symbol has
}

bool Inflater::build(Huffman* h, const uint8_t* lengths, int n, bool lengthCode) {
    for (int len = 0; len <= kMaxBits; ++len) h->count[len] = 0;
    for (int s = 0; s < n; ++s) ++h->count[lengths[s]];
    if (h->count[0] == n) return true;  // no codes: any symbol read from it fails
    int left = 1, longest = 0;
    for (int len = 1; len <= kMaxBits; ++len) {
        left = (left << 1) - h->count[len];
        if (left < 0) return false;  // more codes than lengths allow
        if (h->count[len]) longest = len;
    }
    // An incomplete code is taken only where it is a single one-bit code of
    // literals or distances, as deflate writers emit for a lone symbol.
    if (left > 0 && (lengthCode || longest != 1)) return false;
    uint16_t offset[kMaxBits + 2];
    offset[1] = 0;
    for (int len = 1; len <= kMaxBits; ++len) offset[len + 1] = uint16_t(offset[len] + h->count[len]);
    for (int s = 0; s < n; ++s)
        if (lengths[s]) h->symbol[offset[lengths[s]]++] = uint16_t(s);
    return true;
}

void Inflater::buildFixed() {
    uint8_t lengths[288];
    for (int s = 0; s < 288; ++s) lengths[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
    build(&lengths_, lengths, 288, false);
    // All 32 five-bit codes, though 30 and 31 stand for no distance.
    for (int s = 0; s < 32; ++s) lengths[s] = 5;
    build(&distances_, lengths, 32, false);
}

bool Inflater::readZlibHeader() {
    uint32_t method, flags;
    if (!bits(8, &method) || !bits(8, &flags)) return false;
    // Deflate with a window of at most 32 KB, the check bits right, no preset dictionary.
    if ((method & 0x0F) != 8 || (method >> 4) > 7 || (method * 256 + flags) % 31 != 0 || (flags & 0x20))
        return fail();
    mode_ = Mode::Block;
    return true;
}

bool Inflater::readDynamicTables() {
    uint32_t literals, distances, codeLengths;
    if (!bits(5, &literals) || !bits(5, &distances) || !bits(4, &codeLengths)) return false;
    literals += 257;
    distances += 1;
    codeLengths += 4;
    if (literals > 286 || distances > 30) return fail();
    uint8_t lengths[286 + 30] = {};
    for (uint32_t i = 0; i < codeLengths; ++i) {
        uint32_t len;
        if (!bits(3, &len)) return false;
        lengths[kCodeLengthOrder[i]] = uint8_t(len);
    }
    Huffman& lengthCode = distances_;  // free until the distances are built
    if (!build(&lengthCode, lengths, 19, true)) return fail();
    const uint32_t total = literals + distances;
    for (uint32_t i = 0; i < total;) {
        int symbol;
        if (!decode(lengthCode, &symbol)) return false;
        if (symbol < 16) {
            lengths[i++] = uint8_t(symbol);
            continue;
        }
        uint8_t repeated = 0;
        uint32_t times;
        if (symbol == 16) {
            if (i == 0) return fail();  // nothing to repeat
            repeated = lengths[i - 1];
            if (!bits(2, &times)) return false;
            times += 3;
        } else if (symbol == 17) {
            if (!bits(3, &times)) return false;
            times += 3;
        } else {
            if (!bits(7, &times)) return false;
            times += 11;
        }
        if (i + times > total) return fail();
        while (times--) lengths[i++] = repeated;
    }
    if (lengths[256] == 0) return fail();  // no code ends the block
    if (!build(&lengths_, lengths, int(literals), false) || !build(&distances_, lengths + literals, int(distances), false))
        return fail();
    return true;
}

bool Inflater::readBlockHeader() {
    if (lastBlock_) {
        mode_ = Mode::Trailer;
        return true;
    }
    uint32_t last, type;
    if (!bits(1, &last) || !bits(2, &type)) return false;
    lastBlock_ = last != 0;
    if (type == 0) {
        // Stored: from the next byte boundary, the length and its complement.
        bitBuffer_ = 0;
        bitCount_ = 0;
        uint32_t length, complement;
        if (!bits(16, &length) || !bits(16, &complement)) return false;
        if (length != (~complement & 0xFFFF)) return fail();
        storedLeft_ = length;
        mode_ = Mode::Stored;
    } else if (type == 1) {
        buildFixed();
        mode_ = Mode::Codes;
    } else if (type == 2) {
        if (!readDynamicTables()) return false;
        mode_ = Mode::Codes;
    } else {
        return fail();
    }
    return true;
}

bool Inflater::storedBytes(uint8_t* out, uint32_t* have, uint32_t want) {
    if (storedLeft_ == 0) {
        mode_ = Mode::Block;
        return true;
    }
    if (*have == want) return want == stated_ ? fail() : true;  // nothing may follow the stated size
    while (storedLeft_ && *have < want) {
        if (!byte(out + *have)) return false;
        ++*have;
        --storedLeft_;
    }
    return true;
}

bool Inflater::codedBytes(uint8_t* out, uint32_t* have, uint32_t want) {
    for (;;) {
        // Past the stated size nothing more may come; short of it, the request is met.
        const bool full = *have == want;
        if (copyLeft_) {
            if (full) return want == stated_ ? fail() : true;
            uint32_t n = want - *have;
            if (n > copyLeft_) n = copyLeft_;
            // A back-reference may overlap what it writes: byte by byte.
            for (uint8_t *to = out + *have, *end = to + n; to < end; ++to) *to = *(to - copyDistance_);
            *have += n;
            copyLeft_ -= n;
            continue;
        }
        if (full && want != stated_) return true;
        int symbol;
        if (!decode(lengths_, &symbol)) return false;
        if (symbol == 256) {
            mode_ = Mode::Block;
            return true;
        }
        if (full) return fail();
        if (symbol < 256) {
            out[(*have)++] = uint8_t(symbol);
            continue;
        }
        symbol -= 257;
        if (symbol >= 29) return fail();
        uint32_t extra, distanceExtra;
        if (!bits(kLengthExtra[symbol], &extra)) return false;
        copyLeft_ = kLengthBase[symbol] + extra;
        int d;
        if (!decode(distances_, &d)) return false;
        if (d >= 30) return fail();
        if (!bits(kDistanceExtra[d], &distanceExtra)) return false;
        copyDistance_ = kDistanceBase[d] + distanceExtra;
        if (copyDistance_ > *have) return fail();  // before the first byte
    }
}

bool Inflater::checkTrailer(uint32_t have) {
    if (have != stated_) return fail();  // the stream ended short of its stated size
    bitBuffer_ = 0;
    bitCount_ = 0;
    uint32_t stored = 0;
    for (int i = 0; i < 4; ++i) {
        uint8_t b;
        if (!byte(&b)) return false;
        stored = (stored << 8) | b;
    }
    if (stored != ((adlerB_ << 16) | adlerA_)) return fail();
    mode_ = Mode::Done;
    return true;
}

void Inflater::addToChecksum(const uint8_t* from, uint32_t n) {
    while (n) {
        const uint32_t run = n < kAdlerRun ? n : kAdlerRun;
        for (uint32_t i = 0; i < run; ++i) {
            adlerA_ += from[i];
            adlerB_ += adlerA_;
        }
        adlerA_ %= kAdlerModulus;
        adlerB_ %= kAdlerModulus;
        from += run;
        n -= run;
    }
}

uint32_t Inflater::produce(uint8_t* out, uint32_t have, uint32_t want) {
    if (want > stated_) want = stated_;
    uint32_t summed = have;
    bool going = true;
    // Once the stated size is reached the stream is read on to its end.
    while (going && (have < want || want == stated_)) {
        switch (mode_) {
            case Mode::Header: going = readZlibHeader(); break;
            case Mode::Block: going = readBlockHeader(); break;
            case Mode::Stored: going = storedBytes(out, &have, want); break;
            case Mode::Codes: going = codedBytes(out, &have, want); break;
            case Mode::Trailer:
                addToChecksum(out + summed, have - summed);
                summed = have;
                going = checkTrailer(have);
                break;
            case Mode::Done:
            case Mode::Failed: going = false; break;
        }
    }
    if (mode_ != Mode::Failed) addToChecksum(out + summed, have - summed);
    return have;
}

}  // namespace id3
