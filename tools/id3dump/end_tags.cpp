/*
 * Walks backwards from the end of the file, peeling off one recognised block per pass and moving
 * the end position to where that block began. Each pass tries an appended tag, then an APE tag,
 * then a lyrics block, then the trailer, and the walk stops when none fits. What it finds goes
 * into the same TagScan that supplied the tags at the start, so those must be filled in before the
 * call. A separate lookup turns APE item keys into common keys.
 */
#include "end_tags.h"

#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "frames/frame_format.h"
#include "tags/end_format.h"
#include "tags/id3v1_format.h"

namespace id3dump {

namespace {

constexpr uint64_t kTrailerBytes = id3::kTrailerLength;
constexpr uint64_t kFooterBytes = id3::kTagFooterLength;
constexpr uint64_t kApeFooterBytes = id3::kApeFooterLength;
constexpr uint64_t kLyricsTailBytes = id3::kLyricsTailLength;
constexpr int kMostAppended = 3;

struct Reader {
    int fd;
    // A short read counts as failure, so a true answer means all N bytes are there. pread leaves
    // the file position of the descriptor alone.
    bool at(uint64_t offset, unsigned char* into, size_t n) const {
        return ::pread(fd, into, n, static_cast<off_t>(offset)) == static_cast<ssize_t>(n);
    }
};

// Several spellings may share one key, as "Album Artist" and "AlbumArtist" do.
const struct {
    const char* item;
    const char* key;
} kApeKeys[] = {
    {"Title", "title"},     {"Artist", "artist"}, {"Album", "album"},     {"Album Artist", "album_artist"},
    {"AlbumArtist", "album_artist"}, {"Year", "date"}, {"Track", "track"}, {"Disc", "disc"},
    {"Genre", "genre"},     {"Comment", "comment"},
    {"REPLAYGAIN_TRACK_GAIN", "replaygain_track_gain"}, {"REPLAYGAIN_TRACK_PEAK", "replaygain_track_peak"},
    {"REPLAYGAIN_ALBUM_GAIN", "replaygain_album_gain"}, {"REPLAYGAIN_ALBUM_PEAK", "replaygain_album_peak"},
};

}  // namespace

void scanEndTags(int fd, TagScan& scan) {
    const Reader in{fd};
    uint64_t floor = 0;  // nothing found from the end lies inside the tags at the start
    for (const TagScan::V2Tag& tag : scan.v2) floor = std::max(floor, tag.offset + tag.claimed);
    uint64_t at = scan.fileBytes;
    std::vector<TagScan::V2Tag> found;  // back to front
    bool ape = false, lyrics = false, trailer = false;
    int appended = 0;
    // The kind limits allow at most six finds, three appended tags and one of each other kind, so
    // eight steps do not cut a scan short.
    for (int step = 0; step < 8 && at > floor; ++step) {
        unsigned char b[kApeFooterBytes];
        const uint64_t room = at - floor;
        if (appended < kMostAppended && room >= 2 * kFooterBytes && in.at(at - kFooterBytes, b, kFooterBytes) &&
            id3::closedTagLength(b) != 0) {
            const uint64_t whole = id3::closedTagLength(b);
            unsigned char h[kFooterBytes];
            if (whole <= room && in.at(at - whole, h, sizeof h) && id3::headerMatchesFooter(h, b)) {
                // The header is as long as the footer, so one constant skips either. With 10 bytes
                // each, a 100-byte tag ending at 1000 gives a range from 910 to 990.
                const uint64_t frames = at - whole + kFooterBytes;  // the frames end before the footer
                found.push_back({4, at - whole, whole, zerosBefore(fd, frames, at - kFooterBytes), TagScan::AtEnd});
                ++appended;
                at -= whole;
                continue;
            }
        }
        id3::ApeFooter apeFooter;
        if (!ape && room >= kApeFooterBytes && in.at(at - kApeFooterBytes, b, kApeFooterBytes) &&
            id3::readApeFooter(b, &apeFooter) && apeFooter.size <= room) {
            const uint64_t size = apeFooter.size;
            // The size in an APE footer leaves out the header. A size of 200 ending at 1000 with a
            // promised 32-byte header gives a whole of 232 and an offset of 768.
            const bool header = apeFooter.promisesHeader() && room - size >= kApeFooterBytes;
            const uint64_t whole = size + (header ? kApeFooterBytes : 0);
            found.push_back({uint8_t(apeFooter.version / 1000), at - whole, whole, at, TagScan::Ape});
            ape = true;
            at -= whole;
            continue;
        }
        if (!lyrics && room >= kLyricsTailBytes && in.at(at - kLyricsTailBytes, b, kLyricsTailBytes) &&
            id3::lyrics3Length(b) != 0) {
            const uint64_t whole = id3::lyrics3Length(b);
            if (whole <= room) {
                lyrics = true;
                at -= whole;
                continue;
            }
        }
        unsigned char t[kTrailerBytes];
        if (trailer || at < kTrailerBytes || !in.at(at - kTrailerBytes, t, sizeof t) || memcmp(t, "TAG", 3) != 0) break;
        trailer = true;
        scan.v1 = id3::holdsTrackNumber(t + id3::kTrailerMarkerLength) ? TagScan::V1Track : TagScan::V1Plain;
        scan.v1Offset = at - kTrailerBytes;
        at -= kTrailerBytes;
    }
    // Tags were collected last one first, so reverse iteration restores file order.
    scan.v2.insert(scan.v2.end(), found.rbegin(), found.rend());
}

// Case is ignored. The answer points into the static table, so the caller must not free it.
const char* apeKey(const std::string& itemKey) {
    for (const auto& row : kApeKeys)
        if (strcasecmp(itemKey.c_str(), row.item) == 0) return row.key;
    return nullptr;
}

}  // namespace id3dump
