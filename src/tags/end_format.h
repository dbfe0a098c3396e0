// What the blocks at a file's end look like, read back from their last byte:
// the footer that closes an ID3v2.4 tag (and the header it must match), an
// APE tag's footer, and a Lyrics3v2 block's tail. The end-tag finder reads
// them; id3dump's scan names the tags a file holds with them.
#pragma once

#include <stdint.h>
#include <string.h>

#include "frames/frame_format.h"

namespace id3 {

constexpr uint32_t kApeFooterLength = 32;  // as long as the header an APEv2 tag may have
constexpr uint32_t kApeHasHeader = 0x80000000u;
constexpr uint32_t kApeIsHeader = 0x20000000u;
constexpr uint32_t kLyricsTailLength = 15;  // six digits of size, then "LYRICS200"

// APE tags store their numbers little-endian.
inline uint32_t littleEndian32(const uint8_t* b) {
    return uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
}

// An ID3v2.4 footer ("3DI", version 4, a synchsafe size): the length of the
// tag it closes, header and footer included; 0 where it is none.
inline uint32_t closedTagLength(const uint8_t* footer) {
    if (memcmp(footer, "3DI", 3) != 0 || footer[3] != 4 || footer[4] == 0xFF) return 0;
    if ((footer[6] | footer[7] | footer[8] | footer[9]) & 0x80) return 0;
    return ID3ReadSynchsafeInteger(footer + 6) + kTagHeaderLength + kTagFooterLength;
}

// The header a footer's size points back to closes with it: "ID3", the
// footer's version and size, and the flag that says a footer follows.
inline bool headerMatchesFooter(const uint8_t* header, const uint8_t* footer) {
    return memcmp(header, "ID3", 3) == 0 && memcmp(header + 3, footer + 3, 2) == 0 &&
           memcmp(header + 6, footer + 6, 4) == 0 && (header[5] & kTagHasFooter);
}

struct ApeFooter {
    uint32_t version;  // 1000 or 2000
    uint32_t size;     // the items and the footer
    uint32_t count;    // items
    uint32_t flags;
    // An APEv2 tag may have a header before its items, as long as the footer.
    bool promisesHeader() const { return version == 2000 && (flags & kApeHasHeader); }
};

// An APE footer: "APETAGEX", version 1000 or 2000, not flagged as a header,
// a size that holds the footer itself.
inline bool readApeFooter(const uint8_t* b, ApeFooter* footer) {
    if (memcmp(b, "APETAGEX", 8) != 0) return false;
    *footer = {littleEndian32(b + 8), littleEndian32(b + 12), littleEndian32(b + 16), littleEndian32(b + 20)};
    return (footer->version == 1000 || footer->version == 2000) && !(footer->flags & kApeIsHeader) &&
           footer->size >= kApeFooterLength;
}

// A Lyrics3v2 block's tail: the block's length, its tail included; 0 where
// it is none.
inline uint32_t lyrics3Length(const uint8_t* tail) {
    if (memcmp(tail + 6, "LYRICS200", 9) != 0) return 0;
    uint32_t size = 0;
    for (int i = 0; i < 6; ++i) {
        if (tail[i] < '0' || tail[i] > '9') return 0;
        size = size * 10 + uint32_t(tail[i] - '0');
    }
    return size + kLyricsTailLength;
}

}  // namespace id3
