// The end of the file is read back from its last byte: at each step the bytes
// just before the cursor are a trailer, a footer or a Lyrics3v2 block, whose
// size says where it starts; the cursor moves there. Each kind is taken a
// bounded number of times, and no size may reach before the tag at the start.
#include "tags/end_tags.h"
#include "tags/end_format.h"
#include "tags/id3v1_format.h"

#include <string.h>

namespace id3 {

namespace {

constexpr uint32_t kApeItemLeast = 10;  // value size, flags, a one-letter key and its 0
constexpr int kMaxAppendedId3v2 = kMaxEndTags - 1;

// Places are distances from the end of the stream, so that the end read
// needs no length; the length is told only where a size reaches past what
// the reads so far show the stream to hold, or a tag found is to be read.
struct Cursor {
    TagStream& in;
    uint32_t back;   // everything from here to the end is accounted for
    uint32_t floor;  // nothing starts before this stored position
    // The n bytes before the cursor, where they are held.
    const uint8_t* before(uint32_t n) { return back <= UINT32_MAX - n ? in.endBytes(back + n, n) : nullptr; }
    // Whether n bytes before the cursor lie past the floor.
    bool fits(uint32_t n) {
        return n <= UINT32_MAX - back && back + n <= UINT32_MAX - floor && in.endHolds(floor + back + n);
    }
};

// An ID3v2.4 footer before the cursor, and the header its size points back to
// with the same version and size: the tag's length, or 0.
uint32_t appendedId3v2(Cursor& c) {
    const uint8_t* footer = c.before(kTagFooterLength);
    const uint32_t whole = footer ? closedTagLength(footer) : 0;
    if (whole == 0 || !c.fits(whole)) return 0;
    uint8_t copy[kTagFooterLength];
    memcpy(copy, footer, sizeof copy);  // the header's read may move the bytes held
    const uint8_t* header = c.in.endBytes(c.back + whole, kTagHeaderLength);
    return header && headerMatchesFooter(header, copy) ? whole : 0;
}

// An APE footer before the cursor whose size fits: the tag, in distances from the end.
bool apeTag(Cursor& c, EndTag* tag) {
    const uint8_t* bytes = c.before(kApeFooterLength);
    ApeFooter footer;
    if (!bytes || !readApeFooter(bytes, &footer) || !c.fits(footer.size)) return false;
    // A header the flags promise is taken where it lies before the items; an
    // APEv1 tag has none.
    const bool header = footer.promisesHeader() && c.fits(footer.size + kApeFooterLength);
    const uint32_t least = (footer.size - kApeFooterLength) / kApeItemLeast;
    const uint32_t body = c.back + footer.size;
    *tag = {header ? body + kApeFooterLength : body, body, c.back + kApeFooterLength,
            footer.count < least ? footer.count : least, EndTagKind::Ape, uint8_t(footer.version / 1000)};
    return true;
}

// A Lyrics3v2 block before the cursor: its length, or 0.
uint32_t lyrics3(Cursor& c) {
    const uint8_t* tail = c.before(kLyricsTailLength);
    const uint32_t whole = tail ? lyrics3Length(tail) : 0;
    return whole && c.fits(whole) ? whole : 0;
}

// A trailer's marker 128 bytes before the cursor. The last 128 bytes are
// taken wherever they lie, as they always were, inside the tag at the start
// too; one found before a tag at the end lies past the tag at the start, so
// that where it is found does not hang on what the tag at the start holds.
bool isTrailer(Cursor& c) {
    if (c.back > 0 && !c.fits(kTrailerLength)) return false;
    const uint8_t* marker = c.back <= UINT32_MAX - kTrailerLength ? c.in.endBytes(c.back + kTrailerLength, 3) : nullptr;
    return marker && memcmp(marker, "TAG", 3) == 0;
}

}  // namespace

EndFound ID3FindEndTags(TagStream& in, uint32_t floor) {
    EndLayout& layout = in.endLayout();
    layout.trailerAt = kNoPosition;
    layout.count = 0;
    EndFound found{false, false};
    in.readFileEnd();
    Cursor c{in, 0, floor};
    EndTag tags[kMaxEndTags];
    uint8_t count = 0;
    bool ape = false, lyrics = false;
    int appended = 0;
    uint32_t trailerBack = 0;
    // Each step takes one piece, each kind a bounded number of times.
    for (int step = 0; step < kMaxEndTags + 2; ++step) {
        if (appended < kMaxAppendedId3v2 && count < kMaxEndTags) {
            if (const uint32_t whole = appendedId3v2(c)) {
                tags[count++] = {c.back + whole, c.back + whole, c.back, 0, EndTagKind::Id3v2, 4};
                ++appended;
                found.id3v2 = true;
                c.back += whole;
                continue;
            }
        }
        if (!ape && count < kMaxEndTags && apeTag(c, &tags[count])) {
            c.back = tags[count++].start;
            ape = true;
            continue;
        }
        if (!lyrics) {
            if (const uint32_t whole = lyrics3(c)) {
                c.back += whole;
                lyrics = true;
                continue;
            }
        }
        if (found.trailer || !isTrailer(c)) break;
        in.keepTrailer(c.back + kTrailerLength);
        found.trailer = true;
        trailerBack = c.back + kTrailerLength;
        c.back += kTrailerLength;
    }
    // A file whose only tag is an APE tag is not read: its places are not needed.
    // The others are found back to front, as distances from the end; they are
    // read in file order, at stored positions.
    if (!found.trailer && !found.id3v2 && floor == 0) count = 0;
    // The trailer's place: told where it is not the stream's last 128 bytes;
    // there it is read counted from the end, as it always was.
    const bool placed = count || (found.trailer && trailerBack != kTrailerLength);
    const uint32_t length = placed ? in.endLength() : kNoPosition;
    if (length == kNoPosition) count = 0;
    if (length != kNoPosition && found.trailer) layout.trailerAt = length - trailerBack;
    if (length == kNoPosition && trailerBack != kTrailerLength) found.trailer = false;
    if (count) in.keepEndAsRun();
    layout.count = count;
    for (uint8_t i = 0; i < count; ++i) {
        EndTag t = tags[count - 1 - i];
        t.start = length - t.start;
        t.body = length - t.body;
        t.end = length - t.end;
        layout.tags[i] = t;
    }
    return found;
}

}  // namespace id3
