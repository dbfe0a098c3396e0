// What a frame header says, and the one reader of it: the header's length in
// a tag of each version, its id, its size (the two integer decoders, which
// the tag and extended headers share, and the ID3v2.4 size check), the format
// flags of ID3v2.3 and 2.4 headers, whether four bytes could be a frame id,
// and ids packed into 32 bits. The frame walk reads the tag's frames with it,
// the chapter renderer the frames embedded in a chapter.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace id3 {

// The tag header ("ID3", version, revision, flags, synchsafe size) and the
// ID3v2.4 footer that may close a tag ("3DI", the same fields) are as long.
constexpr uint32_t kTagHeaderLength = 10;
constexpr uint32_t kTagFooterLength = 10;
// The tag header's flag that says a footer follows the tag (ID3v2.4).
constexpr uint8_t kTagHasFooter = 0x10;

// A frame header: ID3v2.2 has a three-letter id and a three-byte size; later
// versions a four-letter id, a four-byte size and two flags bytes.
constexpr uint32_t kFrameHeaderLengthV2 = 6;
constexpr uint32_t kFrameHeaderLength = 10;
constexpr uint32_t frameHeaderLength(uint8_t versionMajor) {
    return versionMajor == 2 ? kFrameHeaderLengthV2 : kFrameHeaderLength;
}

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
    if (flags == 0) return {false, false, false, 0, 0};  // most frames: none of the flags below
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

// Whether a frame could end at stored position `at` of a tag that ends at
// `tagEnd`: the tag's end, padding, or the start of a plausible frame header.
// `peek(at, into, want)` answers how many of the want stored bytes at `at` it
// put into `into`, without moving.
template <class Peek>
bool endsFrameAt(uint32_t at, uint32_t tagEnd, Peek peek) {
    if (at == tagEnd) return true;
    if (at > tagEnd) return false;
    uint8_t next[4] = {0, 0, 0, 0};
    const uint32_t got = peek(at, next, tagEnd - at < 4 ? tagEnd - at : 4);
    // Padding may start in the tag's last byte; an id needs four bytes held.
    if (got == 0) return false;
    return next[0] == 0 || (got == 4 && plausibleFrameId(next));
}

struct FrameHeader {
    uint32_t id;         // packed as frameId() packs it
    uint32_t size;       // the bytes after the header, as stored
    FrameFormat format;  // from the second flags byte of an ID3v2.3/2.4 header
};

// ID3v2.4 sizes are synchsafe, but some writers store plain numbers: where
// the two readings differ, the one that lands where `endsFrame(bodyEnd)`
// holds is taken, synchsafe where both or neither do. A size byte with its
// top bit set is no synchsafe byte. Both readings are made before endsFrame
// is asked, which may overwrite `sizeBytes`.
template <class EndsFrame>
uint32_t v4FrameSize(const uint8_t* sizeBytes, uint32_t bodyStart, EndsFrame endsFrame) {
    const uint32_t plain = ID3ReadLongFromBuf(sizeBytes);
    if ((sizeBytes[0] | sizeBytes[1] | sizeBytes[2] | sizeBytes[3]) & 0x80) return plain;
    const uint32_t synchsafe = ID3ReadSynchsafeInteger(sizeBytes);
    if (plain == synchsafe || endsFrame(bodyStart + synchsafe) || !endsFrame(bodyStart + plain)) return synchsafe;
    return plain;
}

// The header of a frame of a tag of major version `versionMajor`, from the
// frameHeaderLength() bytes at `raw`, whose body starts at `bodyStart`;
// false where a 0 byte opens it (padding: nothing else is read, the size
// check least). Every byte is decoded before endsFrame is asked, which may
// overwrite `raw`.
template <class EndsFrame>
bool readFrameHeader(const uint8_t* raw, uint8_t versionMajor, uint32_t bodyStart, EndsFrame endsFrame,
                     FrameHeader* header) {
    if (raw[0] == 0) return false;
    if (versionMajor == 2) {
        // Three-byte id and size, each read as the low bytes of a four-byte word.
        header->id = ID3ReadLongFromBuf(raw) >> 8;
        header->size = ID3ReadLongFromBuf(raw + 2) & 0xFFFFFF;
        header->format = frameFormat(2, 0);  // no flags
    } else {
        header->id = ID3ReadLongFromBuf(raw);
        if (versionMajor == 3) {
            header->format = frameFormat(3, raw[9]);
            header->size = ID3ReadLongFromBuf(raw + 4);
        } else {
            header->format = frameFormat(versionMajor, raw[9]);  // ID3v2.4's, or none in a made-up record
            header->size = v4FrameSize(raw + 4, bodyStart, endsFrame);
        }
    }
    return true;
}

}  // namespace id3
