#include "input/read_ahead.h"

#include <stddef.h>
#include <string.h>

namespace id3 {

namespace {

// What an entry point leaves for the next, in the last bytes of workBuffer.
// The check word tells a record this filter wrote from one it never did;
// the flags name the stream object it was written for.
struct Kept {
    uint32_t check;
    uint32_t runStart[2], runLength[2];
    uint32_t end;
    uint32_t flags;
    EndLayout layout;
    uint8_t trailer[ReadAhead::kTrailer];
};
static_assert(sizeof(Kept) == WorkBuffer::kKeptRoom, "the kept record fills its room");
// kAhead: the stream is read with runs; the bits above it up to kOpened:
// WorkBuffer::marks; kOpened: written by open (or where a restore found again
// what open found), with no read since; the bits above kStreamShift:
// streamTag() of the stream object.
constexpr uint32_t kAhead = 1, kMarksShift = 1, kMarks = 3u << kMarksShift, kOpened = 8, kStreamShift = 4;

uint32_t checkOf(const Kept& k) {
    const uint32_t words[] = {k.runStart[0], k.runStart[1], k.runLength[0], k.runLength[1], k.end, k.flags,
                              k.layout.trailerAt, k.layout.count};
    uint32_t c = 0x1D3C0FFEu;
    auto mix = [&c](uint32_t v) { c = (c ^ v) * 0x9E3779B1u; };
    for (uint32_t v : words) mix(v);
    // Only the tags the count names are read back: a count past the room
    // is no layout, and the check stays as cheap as most files' empty one.
    const uint8_t held = k.layout.count <= kMaxEndTags ? k.layout.count : 0;
    for (uint8_t i = 0; i < held; ++i) {
        const EndTag& t = k.layout.tags[i];
        const uint32_t fields[] = {t.start, t.body, t.end, t.items, uint32_t(t.kind) << 8 | t.version};
        for (uint32_t v : fields) mix(v);
    }
    return c;
}

uint32_t streamTag(HostStream s) {
    const uint64_t at = uint64_t(uintptr_t(s));
    return ((uint32_t(at) ^ uint32_t(at >> 32)) * 0x9E3779B1u) >> kStreamShift;
}

bool forStream(const Kept& k, HostStream s) { return k.flags >> kStreamShift == streamTag(s); }

// The record as written, or false where this filter never wrote one.
bool load(const uint8_t* record, Kept& k) {
    memcpy(&k, record, offsetof(Kept, trailer));
    return k.check == checkOf(k);
}

void store(uint8_t* record, Kept& k) {
    k.check = checkOf(k);
    memcpy(record, &k, offsetof(Kept, trailer));
}

}  // namespace

ReadAhead::ReadAhead(HostStream s, Id3Proc* p, bool open) : buffer(p->workBuffer), stream_(s), opened_(open) {
    if (open) return;
    Kept k;
    // A record never written by this filter (no open before) holds nothing.
    if (!load(buffer.kept(), k)) return;
    // What open found at the end of the file holds for every read of it.
    layout = k.layout;
    if (layout.count > kMaxEndTags) layout.count = 0;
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
    Kept k;
    memset(&k, 0, offsetof(Kept, trailer));
    if (on) {
        for (int i = 0; i < 2; ++i) {
            k.runStart[i] = buffer.runs[i].start;
            k.runLength[i] = buffer.runs[i].length;
        }
        k.end = end;
        k.flags = kAhead | uint32_t(buffer.marks) << kMarksShift;
    }
    k.flags |= (opened_ ? kOpened : 0) | streamTag(stream_) << kStreamShift;
    k.layout = layout;
    store(buffer.kept(), k);
}

bool ReadAhead::holdsOpenOf(HostStream s, Id3Proc* p) {
    Kept k;
    return load(p->workBuffer + WorkBuffer::kKeptAt, k) && forStream(k, s) && (k.flags & kOpened);
}

void ReadAhead::keepTrailer(const uint8_t* bytes) {
    buffer.marks = uint8_t(bytes ? buffer.marks | WorkBuffer::kTrailerKept : buffer.marks & ~WorkBuffer::kTrailerKept);
    if (bytes) memcpy(buffer.kept() + offsetof(Kept, trailer), bytes, kTrailer);
}

const uint8_t* ReadAhead::keptTrailer() const {
    return buffer.marks & WorkBuffer::kTrailerKept ? buffer.kept() + offsetof(Kept, trailer) : nullptr;
}

}  // namespace id3
