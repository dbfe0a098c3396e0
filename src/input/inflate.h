// A zlib stream (RFC 1950 around RFC 1951 deflate: stored, fixed and dynamic
// Huffman blocks) inflated into memory the caller holds, as far as asked.
// The output is the window: back-references read the bytes already produced,
// so the caller keeps every byte produced, in order, from the first. Nothing
// is allocated; the state is a few fixed tables.
//
// The stream must inflate to exactly its stated size: output never goes past
// it, and once it is reached the rest of the stream must end its last block
// with nothing more and carry the right Adler-32. A stream that goes wrong in
// any way (a bad header, code or distance, more or fewer bytes than stated,
// input ending early, a wrong checksum, a stated size no deflate stream of
// that many bytes can reach) fails and stays failed.
//
// Work is linear in the bytes pulled plus the bytes produced.
#pragma once

#include <stdint.h>

namespace id3 {

class Inflater {
public:
    // Pulls up to count compressed bytes into `into`; answers how many came
    // (fewer than asked: the source has no more, as a short read of the
    // host's stream is its end).
    using Pull = uint32_t (*)(void* source, uint8_t* into, uint32_t count);

    // A stream of `compressed` bytes pulled from `source`, stated to inflate
    // to `stated` bytes.
    Inflater(Pull pull, void* source, uint32_t compressed, uint32_t stated);

    // With out[0, have) the bytes produced so far, produces on to `want`
    // bytes (at most the stated size) and answers how many out now holds.
    // Fewer than asked only where the stream failed.
    uint32_t produce(uint8_t* out, uint32_t have, uint32_t want);

    bool failed() const { return mode_ == Mode::Failed; }
    // The whole stream is inflated and checked.
    bool done() const { return mode_ == Mode::Done; }
    uint32_t stated() const { return stated_; }
    // Compressed bytes not yet pulled from the source.
    uint32_t unpulled() const { return unpulled_; }

    // Deflate codes at most 258 bytes in two bits: no stream of n bytes
    // inflates to more than this many times n.
    static constexpr uint32_t kMaxRatio = 1032;
    // Compressed bytes pulled ahead of the decoding, at most.
    static constexpr uint32_t kHeldInput = 256;

private:
    static constexpr int kMaxBits = 15;
    struct Huffman {
        uint16_t count[kMaxBits + 1];  // codes of each length
        uint16_t symbol[288];          // symbols in code order
    };
    enum class Mode : uint8_t { Header, Block, Stored, Codes, Trailer, Done, Failed };

    bool fail() {
        mode_ = Mode::Failed;
        return false;
    }
    bool bits(int n, uint32_t* value);
    bool byte(uint8_t* value);
    bool decode(const Huffman& h, int* symbol);
    bool readZlibHeader();
    bool readBlockHeader();
    bool readDynamicTables();
    // Lengths to a canonical code; false where no decoder could accept it.
    static bool build(Huffman* h, const uint8_t* lengths, int n, bool lengthCode);
    void buildFixed();
    // Produces from Stored or Codes towards want; false where the stream fails.
    bool storedBytes(uint8_t* out, uint32_t* have, uint32_t want);
    bool codedBytes(uint8_t* out, uint32_t* have, uint32_t want);
    bool checkTrailer(uint32_t have);
    void addToChecksum(const uint8_t* from, uint32_t n);

    Pull pull_;
    void* source_;
    uint32_t unpulled_;
    uint32_t stated_;
    Mode mode_ = Mode::Header;
    bool lastBlock_ = false;
    bool sourceEnded_ = false;
    uint32_t bitBuffer_ = 0;
    int bitCount_ = 0;
    uint32_t storedLeft_ = 0;
    uint32_t copyLeft_ = 0;  // bytes of a back-reference not yet copied
    uint32_t copyDistance_ = 0;
    uint32_t adlerA_ = 1, adlerB_ = 0;
    uint16_t inAt_ = 0, inHeld_ = 0;
    Huffman lengths_;
    Huffman distances_;
    uint8_t in_[kHeldInput];
};

}  // namespace id3
