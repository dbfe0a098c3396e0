#include "input/read_ahead.h"

#include <stddef.h>
#include <string.h>

namespace id3 {

namespace {

// What an entry point leaves for the next, in the last bytes of workBuffer.
// The check word tells a record this filter wrote from one it never did; the
// flags name the stream object it was written for. Only the tags at the end
// that the count names are written, read back and checked: most files have
// none, and the record costs them the same few words as any.
struct KeptWords {
    uint32_t runStart[2], runLength[2];
    uint32_t end;
    uint32_t flags;
    uint32_t trailerAt;
    uint32_t endTagCount;
};
struct Kept {
    uint32_t check;
    KeptWords words;
    EndTag endTags[kMaxEndTags];
    uint8_t trailer[ReadAhead::kTrailer];
};
static_assert(sizeof(Kept) == WorkBuffer::kKeptRoom, "the kept record fills its room");
constexpr size_t kWordsAt = offsetof(Kept, words), kEndTagsAt = offsetof(Kept, endTags);
// kAhead: the stream is read with runs; the bits above it up to kOpened:
// WorkBuffer::marks; kOpened: written by open (or where a restore found again
// what open found), with no read since; the bits above kStreamShift:
// streamTag() of the stream object.
constexpr uint32_t kAhead = 1, kMarksShift = 1, kMarks = 3u << kMarksShift, kOpened = 8, kStreamShift = 4;

// The tags a count names: none for a count past the room, which is no layout.
uint8_t heldTags(uint32_t count) { return count <= kMaxEndTags ? uint8_t(count) : 0; }

// Each word mixed into the check in turn, in one run of steps.
template <typename... Words>
uint32_t mixed(uint32_t c, Words... words) {
    ((c = (c ^ words) * 0x9E3779B1u), ...);
    return c;
}

uint32_t checkOf(const KeptWords& w, const EndTag* tags) {
    uint32_t c = mixed(0x1D3C0FFEu, w.runStart[0], w.runStart[1], w.runLength[0], w.runLength[1], w.end, w.flags,
                       w.trailerAt, w.endTagCount);
    for (uint8_t i = 0, held = heldTags(w.endTagCount); i < held; ++i) {
        const EndTag& t = tags[i];
        c = mixed(c, t.start, t.body, t.end, t.items, uint32_t(t.kind) << 8 | t.version);
    }
    return c;
}

uint32_t streamTag(HostStream s) {
    const uint64_t at = uint64_t(uintptr_t(s));
    return ((uint32_t(at) ^ uint32_t(at >> 32)) * 0x9E3779B1u) >> kStreamShift;
}

bool forStream(const KeptWords& w, HostStream s) { return w.flags >> kStreamShift == streamTag(s); }

// The record's words and the tags they name (into `tags`), or false where
// this filter never wrote the record.
bool load(const uint8_t* record, KeptWords& w, EndTag* tags) {
    uint32_t check;
    memcpy(&check, record, sizeof check);
    memcpy(&w, record + kWordsAt, sizeof w);
    memcpy(tags, record + kEndTagsAt, heldTags(w.endTagCount) * sizeof(EndTag));
    return check == checkOf(w, tags);
}

void store(uint8_t* record, const KeptWords& w, const EndTag* tags) {
    const uint32_t check = checkOf(w, tags);
    memcpy(record, &check, sizeof check);
    memcpy(record + kWordsAt, &w, sizeof w);
    memcpy(record + kEndTagsAt, tags, heldTags(w.endTagCount) * sizeof(EndTag));
}

}  // namespace

ReadAhead::ReadAhead(HostStream s, Id3Proc* p, bool open) : buffer(p->workBuffer), stream_(s), opened_(open) {
    if (open) return;
    KeptWords k;
    // A record never written by this filter (no open before) holds nothing.
    if (!load(buffer.kept(), k, layout.tags)) return;
    // What open found at the end of the file holds for every read of it.
    layout.trailerAt = k.trailerAt;
    layout.count = heldTags(k.endTagCount);
    if (!(k.flags & kAhead)) return;
    on = true;
    // What another stream object left holds nothing of this one.
    if (!forStream(k, s)) return;
    for (int i = 0; i < 2; ++i)
        buffer.runs[i] = {k.runStart[i], k.runLength[i] <= WorkBuffer::kRunRoom ? k.runLength[i] : 0};
    end = k.end;
    buffer.marks = uint8_t((k.flags & kMarks) >> kMarksShift);
}

ReadAhead::~ReadAhead() {
    // Without runs the record's runs, end and marks are never taken over.
    const uint32_t flags = (on ? kAhead | uint32_t(buffer.marks) << kMarksShift : 0) | (opened_ ? kOpened : 0) |
                           streamTag(stream_) << kStreamShift;
    const KeptWords k = {{buffer.runs[0].start, buffer.runs[1].start},
                         {buffer.runs[0].length, buffer.runs[1].length},
                         end,
                         flags,
                         layout.trailerAt,
                         layout.count};
    store(buffer.kept(), k, layout.tags);
}

bool ReadAhead::holdsOpenOf(HostStream s, Id3Proc* p) {
    KeptWords k;
    EndTag tags[kMaxEndTags];
    return load(p->workBuffer + WorkBuffer::kKeptAt, k, tags) && forStream(k, s) && (k.flags & kOpened);
}

void ReadAhead::keepTrailer(const uint8_t* bytes) {
    buffer.marks = uint8_t(bytes ? buffer.marks | WorkBuffer::kTrailerKept : buffer.marks & ~WorkBuffer::kTrailerKept);
    if (bytes) memcpy(buffer.kept() + offsetof(Kept, trailer), bytes, kTrailer);
}

const uint8_t* ReadAhead::keptTrailer() const {
    return buffer.marks & WorkBuffer::kTrailerKept ? buffer.kept() + offsetof(Kept, trailer) : nullptr;
}

}  // namespace id3
