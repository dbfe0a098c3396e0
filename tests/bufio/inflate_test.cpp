// The inflater against the system zlib: every level and strategy over
// random, text and repetitive data inflates to zlib's bytes, whole or a few
// bytes at a time; damaged streams (cut, bit-flipped, wrong or impossible
// stated sizes) fail exactly where zlib refuses them.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "input/inflate.h"
#include "zlib_oracle.h"

using Bytes = std::vector<uint8_t>;

namespace {

// A source over bytes in memory that counts what it hands out.
struct MemorySource {
    const uint8_t* bytes;
    size_t length;
    size_t at = 0;
    static uint32_t pull(void* self, uint8_t* into, uint32_t count) {
        auto& s = *static_cast<MemorySource*>(self);
        uint32_t n = count;
        if (n > s.length - s.at) n = uint32_t(s.length - s.at);
        std::copy(s.bytes + s.at, s.bytes + s.at + n, into);
        s.at += n;
        return n;
    }
};

struct Outcome {
    bool ok;
    Bytes bytes;
    size_t pulled;
};

// Inflates `stream` stated as `stated` bytes, asking `step` bytes at a time.
Outcome ours(const Bytes& stream, uint32_t stated, uint32_t step = UINT32_MAX) {
    MemorySource source{stream.data(), stream.size()};
    id3::Inflater inflater(&MemorySource::pull, &source, uint32_t(stream.size()), stated);
    Bytes out(stated);
    uint32_t have = 0;
    while (!inflater.failed() && !inflater.done()) {
        const uint32_t want = stated - have < step ? stated : have + step;
        const uint32_t got = inflater.produce(out.data(), have, want);
        if (!inflater.failed()) {
            EXPECT_EQ(got, want);
        }
        EXPECT_GE(got, have);
        have = got;
    }
    EXPECT_LE(source.at, stream.size());
    return {inflater.done(), inflater.done() ? out : Bytes{}, source.at};
}

Bytes randomBytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& x : b) x = uint8_t(rng());
    return b;
}
Bytes text(size_t n) {
    static const std::string words = "the quick brown fox jumps over the lazy dog; ID3 frames, covers and lyrics\n";
    Bytes b(n);
    std::mt19937 rng(7);
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(words[(i + rng() % 3) % words.size()]);
    return b;
}

struct Data {
    const char* name;
    Bytes bytes;
};
std::vector<Data> dataSet() {
    return {{"empty", {}},
            {"one byte", {0x41}},
            {"random 300", randomBytes(300, 1)},
            {"random 70000", randomBytes(70000, 2)},
            {"text 5000", text(5000)},
            {"text 120000", text(120000)},
            {"zeros 100000", Bytes(100000, 0)}};
}

TEST(Inflate, EveryLevelAndStrategyGivesZlibsBytes) {
    const int strategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED};
    for (const Data& d : dataSet()) {
        for (int level = 0; level <= 9; ++level) {
            for (int strategy : strategies) {
                SCOPED_TRACE(std::string(d.name) + " level " + std::to_string(level) + " strategy " +
                             std::to_string(strategy));
                const Bytes z = testhost::zlibCompress(d.bytes, level, strategy);
                ASSERT_FALSE(z.empty());
                const uint32_t stated = uint32_t(d.bytes.size());
                const Outcome whole = ours(z, stated);
                ASSERT_TRUE(whole.ok);
                EXPECT_EQ(whole.bytes, d.bytes);
                EXPECT_EQ(whole.pulled, z.size());
                // A little at a time.
                const Outcome stepped = ours(z, stated, 61);
                ASSERT_TRUE(stepped.ok);
                EXPECT_EQ(stepped.bytes, d.bytes);
            }
        }
    }
}

TEST(Inflate, ProducesOnlyAsFarAsAsked) {
    // A large body inflated up to its first bytes pulls little of the stream.
    const Bytes data = randomBytes(3 << 20, 3);
    const Bytes z = testhost::zlibCompress(data, 6);
    MemorySource source{z.data(), z.size()};
    id3::Inflater inflater(&MemorySource::pull, &source, uint32_t(z.size()), uint32_t(data.size()));
    Bytes out(data.size());
    ASSERT_EQ(inflater.produce(out.data(), 0, 100), 100u);
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 100, data.begin()));
    EXPECT_FALSE(inflater.done());
    EXPECT_LT(source.at, 1024u);
    // Asking for no more produces nothing more.
    EXPECT_EQ(inflater.produce(out.data(), 100, 100), 100u);
    EXPECT_LT(source.at, 1024u);
}

// Damage: ours succeeds exactly where zlib inflates the stream whole to the
// stated size, and then to zlib's bytes.
void expectAgreement(const Bytes& z, uint32_t stated) {
    Bytes expected;
    const bool zlibOk = testhost::zlibInflatesTo(z.data(), z.size(), stated, &expected);
    const Outcome got = ours(z, stated);
    ASSERT_EQ(got.ok, zlibOk);
    if (zlibOk) {
        EXPECT_EQ(got.bytes, expected);
    }
    EXPECT_EQ(ours(z, stated, 97).ok, zlibOk);
}

TEST(Inflate, DamageFailsWhereZlibRefusesIt) {
    for (const Data& d : dataSet()) {
        if (d.bytes.size() > 10000) continue;  // small streams: every cut and flip
        for (int level : {0, 1, 6, 9}) {
            SCOPED_TRACE(std::string(d.name) + " level " + std::to_string(level));
            const Bytes z = testhost::zlibCompress(d.bytes, level);
            const uint32_t stated = uint32_t(d.bytes.size());
            // Every cut and bit of a short stream; of a longer one a spread of them.
            const size_t every = z.size() > 200 ? z.size() / 61 + 1 : 1;
            for (size_t cut = 0; cut < z.size(); cut += every) {
                SCOPED_TRACE("cut at " + std::to_string(cut));
                expectAgreement(Bytes(z.begin(), z.begin() + long(cut)), stated);
            }
            for (size_t bit = 0; bit < z.size() * 8; bit += every * 3) {
                SCOPED_TRACE("bit " + std::to_string(bit));
                Bytes flipped = z;
                flipped[bit / 8] ^= uint8_t(1 << bit % 8);
                expectAgreement(flipped, stated);
            }
            for (uint32_t wrong : {stated + 1, stated ? stated - 1 : 7, stated * 2 + 3, 0u}) {
                SCOPED_TRACE("stated " + std::to_string(wrong));
                expectAgreement(z, wrong);
            }
            Bytes trailing = z;
            trailing.insert(trailing.end(), {1, 2, 3});
            expectAgreement(trailing, stated);  // bytes after the checksum are not the stream's
        }
    }
}

TEST(Inflate, StatedSizesNoStreamCanReachFailBeforeAnyPull) {
    const Bytes z = testhost::zlibCompress(Bytes(1 << 20, 0), 9);
    ASSERT_TRUE(ours(z, 1 << 20).ok);  // the best deflate does, within the bound
    for (uint32_t stated : {uint32_t(z.size()) * id3::Inflater::kMaxRatio + 1, 0x7FFFFFFFu}) {
        MemorySource source{z.data(), z.size()};
        id3::Inflater inflater(&MemorySource::pull, &source, uint32_t(z.size()), stated);
        EXPECT_TRUE(inflater.failed());
        uint8_t out[16];
        EXPECT_EQ(inflater.produce(out, 0, 16), 0u);
        EXPECT_EQ(source.at, 0u);
    }
}

}  // namespace
