// What a frame header says: its size (the two integer decoders, which the tag
// and extended headers share), the format flags of ID3v2.3 and 2.4 headers,
// whether four bytes could be a frame id, and ids packed into 32 bits.
// The frame walk reads it for the tag's frames, the chapter renderer for the
// frames embedded in a chapter.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace id3 {

inline uint32_t ID3ReadSynchsafeInteger(const uint8_t* b) {
    return (uint32_t(b[0] & 0x7F) << 21) | (uint32_t(b[1] & 0x7F) << 14) | (uint32_t(b[2] & 0x7F) << 7) |
           uint32_t(b[3] & 0x7F);
}
inline uint32_t ID3ReadLongFromBuf(const uint8_t* b) {
    return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | uint32_t(b[3]);
}

// A frame id packed into 32 bits, first letter most significant; a
// three-letter ID3v2.2 id fills the low 24 bits, "" is 0.
template <size_t N>
constexpr uint32_t frameId(const char (&s)[N]) {
    static_assert(N == 1 || N == 4 || N == 5, "a frame id has 3 or 4 letters");
    uint32_t id = 0;
    for (size_t i = 0; i + 1 < N; ++i) id = (id << 8) | uint8_t(s[i]);
    return id;
}

struct FrameFormat {
    bool hidden;          // encrypted, or compressed with no size stated: the stored bytes are not the content
    bool compressed;      // zlib-compressed: the prefix states the size it inflates to
    bool unsynchronised;  // ID3v2.4: the body alone is unsynchronised
    uint32_t prefix;      // bytes before the content: the inflated size, the grouping byte, the data-length indicator
    uint32_t statedAt;    // where in the prefix the four bytes of the inflated size lie
};

// The format of a frame of a tag of this major version, from the second
// flags byte of its header (ID3v2.2 headers have none). An ID3v2.3 frame
// keeps its inflated size first (a plain number), then the encryption and
// grouping bytes; an ID3v2.4 one its grouping byte, then the data-length
// indicator (synchsafe), which a compressed frame must have.
constexpr FrameFormat frameFormat(uint8_t versionMajor, uint8_t flags) {
    if (versionMajor == 3) {
        const bool compressed = (flags & 0x80) != 0;
        return {(flags & 0x40) != 0, compressed, false, (compressed ? 4u : 0u) + ((flags & 0x20) ? 1u : 0u), 0};
    }
    if (versionMajor == 4) {
        const bool compressed = (flags & 0x08) != 0, lengthGiven = (flags & 0x01) != 0;
        const uint32_t group = (flags & 0x40) ? 1u : 0u;
        return {(flags & 0x04) != 0 || (compressed && !lengthGiven), compressed, (flags & 0x02) != 0,
                group + (lengthGiven ? 4u : 0u), group};
    }
    return {false, false, false, 0, 0};
}

constexpr bool isIdChar(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Four bytes that could open a frame header: A-Z or 0-9, the first a letter;
// or three of them and a 0 byte (an ID3v2.2 id, or one padded in a later tag).
constexpr bool plausibleFrameId(const uint8_t* b) {
    if (b[0] < 'A' || b[0] > 'Z' || !isIdChar(b[1]) || !isIdChar(b[2])) return false;
    return isIdChar(b[3]) || b[3] == 0;
}

}  // namespace id3
