// What a frame header says of the frame besides its id and size: the format
// flags of ID3v2.3 and 2.4 headers, and whether four bytes could be a frame id.
// The frame walk reads it for the tag's frames, the chapter renderer for the
// frames embedded in a chapter.
#pragma once

#include <stdint.h>

namespace id3 {

struct FrameFormat {
    bool hidden;          // compressed or encrypted: the stored bytes are not the content
    bool unsynchronised;  // ID3v2.4: the body alone is unsynchronised
    uint32_t prefix;      // bytes before the content: the grouping byte, the data-length indicator
};

// The format of a frame of a tag of this major version, from the second
// flags byte of its header (ID3v2.2 headers have none).
constexpr FrameFormat frameFormat(uint8_t versionMajor, uint8_t flags) {
    if (versionMajor == 3) return {(flags & 0xC0) != 0, false, (flags & 0x20) ? 1u : 0u};
    if (versionMajor == 4)
        return {(flags & 0x0C) != 0, (flags & 0x02) != 0, ((flags & 0x40) ? 1u : 0u) + ((flags & 0x01) ? 4u : 0u)};
    return {false, false, 0};
}

constexpr bool isIdChar(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Four bytes that could open a frame header: A-Z or 0-9, the first a letter;
// or three of them and a 0 byte (an ID3v2.2 id, or one padded in a later tag).
constexpr bool plausibleFrameId(const uint8_t* b) {
    if (b[0] < 'A' || b[0] > 'Z' || !isIdChar(b[1]) || !isIdChar(b[2])) return false;
    return isIdChar(b[3]) || b[3] == 0;
}

}  // namespace id3
