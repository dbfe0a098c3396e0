// The end of the file is read back from its last byte: at each step the bytes
// just before the cursor are a trailer, a footer or a Lyrics3v2 block, whose
// size says where it starts; the cursor moves there. Each kind is taken a
// bounded number of times, and no size may reach before the tag at the start.
#include "tags/end_tags.h"

#include <string.h>

namespace id3 {

namespace {

constexpr uint32_t kTrailerLength = 128;
constexpr uint32_t kApeFooterLength = 32;
constexpr uint32_t kLyricsTailLength = 15;  // six digits of size, then "LYRICS200"
constexpr uint32_t kApeHasHeader = 0x80000000u;
constexpr uint32_t kApeIsHeader = 0x20000000u;
constexpr uint32_t kApeItemLeast = 10;  // value size, flags, a one-letter key and its 0
constexpr int kMaxAppendedId3v2 = kMaxEndTags - 1;

struct Cursor {
    TagStream& in;
    uint32_t at;     // everything from here to the end is accounted for
    uint32_t floor;  // nothing starts before this
    // The n bytes before the cursor, where they lie past the floor and are held.
    const uint8_t* before(uint32_t n) {
        if (at < n || at - n < floor) return nullptr;
        return in.endBytes(at - n, n);
    }
};

// An ID3v2.4 footer before the cursor, and the header its size points back to
// with the same version and size: the tag's start, or kNoPosition.
uint32_t appendedId3v2(Cursor& c) {
    const uint8_t* footer = c.before(kTagFooterLength);
    if (!footer || memcmp(footer, "3DI", 3) != 0 || footer[3] != 4 || footer[4] == 0xFF) return kNoPosition;
    if ((footer[6] | footer[7] | footer[8] | footer[9]) & 0x80) return kNoPosition;
    const uint32_t size = ID3ReadSynchsafeInteger(footer + 6);
    const uint32_t whole = size + 10 + kTagFooterLength;
    if (whole > c.at - c.floor) return kNoPosition;
    const uint32_t start = c.at - whole;
    uint8_t copy[kTagFooterLength];
    memcpy(copy, footer, sizeof copy);  // the header's read may move the bytes held
    const uint8_t* header = c.in.endBytes(start, 10);
    if (!header || memcmp(header, "ID3", 3) != 0 || memcmp(header + 3, copy + 3, 2) != 0 ||
        memcmp(header + 6, copy + 6, 4) != 0 || !(header[5] & kTagHasFooter))
        return kNoPosition;
    return start;
}

// An APE footer before the cursor whose size fits: the tag, its start in `start`.
bool apeTag(Cursor& c, EndTag* tag) {
    const uint8_t* footer = c.before(kApeFooterLength);
    if (!footer || memcmp(footer, "APETAGEX", 8) != 0) return false;
    const uint32_t version = littleEndian32(footer + 8);
    const uint32_t size = littleEndian32(footer + 12);  // the items and the footer
    const uint32_t count = littleEndian32(footer + 16);
    const uint32_t flags = littleEndian32(footer + 20);
    if ((version != 1000 && version != 2000) || (flags & kApeIsHeader)) return false;
    if (size < kApeFooterLength || size > c.at - c.floor) return false;
    const uint32_t body = c.at - size;
    // A header the flags promise is taken where it lies before the items; an
    // APEv1 tag has none.
    const bool header = version == 2000 && (flags & kApeHasHeader) && body - c.floor >= kApeFooterLength;
    const uint32_t least = (size - kApeFooterLength) / kApeItemLeast;
    *tag = {header ? body - kApeFooterLength : body, body, c.at - kApeFooterLength, count < least ? count : least,
            EndTagKind::Ape, uint8_t(version / 1000)};
    return true;
}

// A Lyrics3v2 block before the cursor: its length, or 0.
uint32_t lyrics3(Cursor& c) {
    const uint8_t* tail = c.before(kLyricsTailLength);
    if (!tail || memcmp(tail + 6, "LYRICS200", 9) != 0) return 0;
    uint32_t size = 0;
    for (int i = 0; i < 6; ++i) {
        if (tail[i] < '0' || tail[i] > '9') return 0;
        size = size * 10 + uint32_t(tail[i] - '0');
    }
    const uint32_t whole = size + kLyricsTailLength;
    return whole <= c.at - c.floor ? whole : 0;
}

// A trailer's marker 128 bytes before the cursor. It is taken wherever it
// lies, as it always was, inside the tag at the start too.
bool isTrailer(Cursor& c) {
    if (c.at < kTrailerLength) return false;
    const uint8_t* marker = c.in.endBytes(c.at - kTrailerLength, 3);
    return marker && memcmp(marker, "TAG", 3) == 0;
}

}  // namespace

EndFound ID3FindEndTags(TagStream& in, uint32_t floor) {
    EndLayout& layout = in.endLayout();
    layout = {kNoPosition, 0, {}};
    EndFound found{false, false};
    const uint32_t length = in.readFileEnd();
    if (length == kNoPosition) return found;
    Cursor c{in, length, floor};
    if (!in.endFromStart()) {
        // Only the trailer's distance from the end is known.
        if (isTrailer(c)) {
            in.keepTrailer(c.at - kTrailerLength);
            found.trailer = true;
        }
        return found;
    }
    EndTag tags[kMaxEndTags];
    uint8_t count = 0;
    bool ape = false, lyrics = false;
    int appended = 0;
    // Each step takes one piece, each kind a bounded number of times.
    for (int step = 0; step < kMaxEndTags + 2; ++step) {
        if (appended < kMaxAppendedId3v2 && count < kMaxEndTags) {
            const uint32_t start = appendedId3v2(c);
            if (start != kNoPosition) {
                tags[count++] = {start, start, c.at, 0, EndTagKind::Id3v2, 4};
                ++appended;
                found.id3v2 = true;
                c.at = start;
                continue;
            }
        }
        if (!ape && count < kMaxEndTags && apeTag(c, &tags[count])) {
            c.at = tags[count++].start;
            ape = true;
            continue;
        }
        if (!lyrics) {
            if (const uint32_t whole = lyrics3(c)) {
                c.at -= whole;
                lyrics = true;
                continue;
            }
        }
        if (found.trailer || !isTrailer(c)) break;
        in.keepTrailer(c.at - kTrailerLength);
        found.trailer = true;
        c.at -= kTrailerLength;
    }
    // Found back to front; read in file order.
    layout.count = count;
    for (uint8_t i = 0; i < count; ++i) layout.tags[i] = tags[count - 1 - i];
    return found;
}

}  // namespace id3
