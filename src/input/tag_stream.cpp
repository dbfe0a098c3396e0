#include "input/tag_stream.h"

#include <stddef.h>
#include <string.h>

namespace id3 {

namespace {

constexpr uint32_t kRunRoom = TagStream::kRunRoom;
// The first run: a tag header and the text frames most files keep before a
// picture; the byte of room after it takes the end probe. Later runs, for a
// header or body no run holds, take a slot's room. Bytes read ahead cost
// little where each call is a system call, but where the stream copies from
// memory they are most of what a reading costs: 2 KB reads a file through
// the bench's memory stream faster than 1 KB (a call more for most files) or
// 4 KB (2 KB more copied for most files, a call less for few).
constexpr uint32_t kOpenRun = 2047;
constexpr uint32_t kRun = kRunRoom;
constexpr uint32_t kTrailer = 128;
// The end read: a trailer, and the footers that lie just before it (an APE
// tag's, an appended ID3v2 tag's) or the only ones at the end. A second read
// of as many bytes, where a footer's size points further back, sees the
// header it must match and what lies before it.
constexpr uint32_t kEndWindow = 512;

// What an entry point leaves for the next, in the last bytes of workBuffer.
// The check word tells a record this filter wrote from one it never did;
// the flags name the stream object it was written for.
struct Held {
    uint32_t check;
    uint32_t runStart[2], runLength[2];
    uint32_t end;
    uint32_t flags;
    EndLayout layout;
    uint8_t trailer[kTrailer];
};
constexpr uint32_t kHeldAt = VW_WORK_BUFFER_SIZE - sizeof(Held);
constexpr uint32_t kRunsAt = kHeldAt - 2 * kRunRoom;
static_assert(TagStream::kFreeRoom == kRunsAt, "the room below the runs");
// kAhead: the stream is read with runs; kOpened: written by open, with no
// read since; the bits above kStreamShift: streamTag() of the stream object.
constexpr uint32_t kAhead = 1, kTrailerHeld = 2, kOpened = 4, kStreamShift = 3;

uint32_t checkOf(const Held& h) {
    const uint32_t words[] = {h.runStart[0], h.runStart[1], h.runLength[0], h.runLength[1], h.end, h.flags,
                              h.layout.trailerAt, h.layout.count};
    uint32_t c = 0x1D3C0FFEu;
    auto mix = [&c](uint32_t v) { c = (c ^ v) * 0x9E3779B1u; };
    for (uint32_t v : words) mix(v);
    for (const EndTag& t : h.layout.tags) {
        const uint32_t fields[] = {t.start, t.body, t.end, t.items, uint32_t(t.kind) << 8 | t.version};
        for (uint32_t v : fields) mix(v);
    }
    return c;
}

uint32_t streamTag(HostStream s) {
    const uint64_t at = uint64_t(uintptr_t(s));
    return ((uint32_t(at) ^ uint32_t(at >> 32)) * 0x9E3779B1u) >> kStreamShift;
}

bool forStream(const Held& h, HostStream s) { return h.flags >> kStreamShift == streamTag(s); }

bool overlap(const uint8_t* a, uint32_t an, const uint8_t* b, uint32_t bn) { return a < b + bn && b < a + an; }

// The record as written, or false where this filter never wrote one.
bool load(const Id3Proc* p, Held& h) {
    memcpy(&h, p->workBuffer + kHeldAt, offsetof(Held, trailer));
    return h.check == checkOf(h);
}

void store(Id3Proc* p, Held& h) {
    h.check = checkOf(h);
    memcpy(p->workBuffer + kHeldAt, &h, offsetof(Held, trailer));
}

}  // namespace

TagStream::TagStream(HostStream s, Id3Proc* p, Start start)
    : stream_(s), proc_(p), runsAt_(p->workBuffer + kRunsAt), opened_(start == Open) {
    if (start == Open) return;
    Held h;
    // A record never written by this filter (no open before) holds nothing.
    if (!load(p, h)) return;
    // What open found at the end of the file holds for every read of it.
    layout_ = h.layout;
    if (layout_.count > kMaxEndTags && layout_.count != kEndLayoutLost) layout_.count = 0;
    if (!(h.flags & kAhead)) return;
    ahead_ = true;
    // What another stream object left holds nothing of this one.
    if (!forStream(h, s)) return;
    for (int i = 0; i < 2; ++i)
        runs_[i] = {h.runStart[i], h.runLength[i] <= kRunRoom ? h.runLength[i] : 0};
    end_ = h.end;
    trailerHeld_ = (h.flags & kTrailerHeld) != 0;
}

TagStream::~TagStream() {
    Held h;
    memset(&h, 0, offsetof(Held, trailer));
    if (ahead_) {
        for (int i = 0; i < 2; ++i) {
            h.runStart[i] = runs_[i].start;
            h.runLength[i] = runs_[i].length;
        }
        h.end = end_;
        h.flags = kAhead | (trailerHeld_ ? kTrailerHeld : 0);
    }
    h.flags |= (opened_ ? kOpened : 0) | streamTag(stream_) << kStreamShift;
    h.layout = layout_;
    store(proc_, h);
}

void TagStream::positionRestored(HostStream s, Id3Proc* p) {
    Held h;
    if (!load(p, h)) return;
    // What open read of this stream holds for any position in it (a fresh
    // instance opens, then restores).
    if (forStream(h, s) && (h.flags & kOpened)) return;
    // Runs, end, trailer and what open found at the file's end go (the next
    // read finds them again); how the instance reads its streams stays.
    const uint32_t ahead = h.flags & kAhead;
    memset(&h, 0, offsetof(Held, trailer));
    h.end = UINT32_MAX;
    h.flags = ahead | streamTag(s) << kStreamShift;
    h.layout = {kNoPosition, kEndLayoutLost, {}};
    store(p, h);
}

uint8_t* TagStream::slot(int i) const { return runsAt_ + uint32_t(i) * kRunRoom; }

int TagStream::runHolding(uint32_t at) const {
    for (int i = 0; i < 2; ++i)
        if (at >= runs_[i].start && at - runs_[i].start < runs_[i].length) return i;
    return -1;
}

void TagStream::noteRead(uint32_t at, uint32_t got, uint32_t asked) {
    // A read that delivers less than asked tells nothing of the end: a stream
    // over a block cache answers up to the next block's start. The end is
    // where bytes were delivered up to and a read there delivers nothing; a
    // read that delivers nothing elsewhere says only that the end lies at
    // `at` or before, as a seek past the end may land and leave nothing to read.
    if (got > 0) {
        if (deliveredTo_ == UINT32_MAX || at + got > deliveredTo_) deliveredTo_ = at + got;
    } else if (asked > 0 && at == deliveredTo_ && at < end_) {
        end_ = at;
    }
    // A stream that delivers little of each read (bytes where a short read
    // ended show that it was no end) is asked for little more than it gives,
    // so the bytes asked stay in proportion to those read; one that delivers
    // what it is asked is asked for whole runs again.
    if (got > 0 && got < asked) {
        if (at == shortEnd_ || askCap_ != UINT32_MAX) askCap_ = got < UINT32_MAX / 2 ? 2 * got : UINT32_MAX;
        shortEnd_ = at + got;
    } else if (got == asked && askCap_ != UINT32_MAX) {
        askCap_ = askCap_ >= kRunRoom ? UINT32_MAX : 2 * askCap_;
    }
}

int TagStream::slotFor(int keep) const {
    int best = -1;
    for (int i = 0; i < 2; ++i) {
        if (i == keep) continue;
        if (runs_[i].length == 0 || runs_[i].start + runs_[i].length <= pos_) return i;  // empty or spent
        if (best < 0 || runs_[i].start > runs_[best].start) best = i;
    }
    return best;
}

void TagStream::claim(const uint8_t* from, uint32_t n) {
    uint8_t* const buffer = proc_->workBuffer;
    if (n == 0 || !overlap(from, n, buffer, VW_WORK_BUFFER_SIZE)) return;
    for (int i = 0; i < 2; ++i)
        if (overlap(from, n, slot(i), kRunRoom)) runs_[i].length = 0;
    if (overlap(from, n, buffer + kHeldAt, sizeof(Held))) trailerHeld_ = false;
}

uint32_t TagStream::readOn(uint8_t* into, uint32_t count) {
    uint32_t got = streamRead(stream_, into, count);
    if (!ahead_) return got;
    for (uint32_t more = got; more > 0 && got < count; got += more) more = streamRead(stream_, into + got, count - got);
    return got;
}

uint32_t TagStream::streamReadAt(uint32_t at, uint8_t* into, uint32_t count) {
    if (streamAt_ != at) streamSeek(stream_, SeekFromStart, int32_t(at));
    const uint32_t got = streamRead(stream_, into, count);
    streamAt_ = at + got;
    if (ahead_) noteRead(at, got, count);
    return got;
}

uint32_t TagStream::readAtWhole(uint32_t at, uint8_t* into, uint32_t count) {
    uint32_t got = streamReadAt(at, into, count);
    while (ahead_ && got < count) {
        const uint32_t left = count - got;
        const uint32_t more = streamReadAt(at + got, into + got, left < askCap_ ? left : askCap_);
        if (more == 0) break;
        got += more;
    }
    return got;
}

uint32_t TagStream::fillRun(int i, uint32_t at, uint32_t want) {
    if (want > kRunRoom) want = kRunRoom;
    if (want > askCap_) want = askCap_;
    const uint32_t got = streamReadAt(at, slot(i), want);
    runs_[i] = {at, got};
    cur_ = i;
    return got;
}

uint32_t TagStream::takeStored(uint8_t* into, uint32_t count, uint32_t extra) {
    uint32_t done = 0;
    while (done < count && pos_ < end_) {
        const int held = runHolding(pos_);
        if (held >= 0) {
            uint32_t n = runs_[held].start + runs_[held].length - pos_;
            if (n > count - done) n = count - done;
            // Where the copy lands on the other run, that run goes first; this
            // one (and the trailer) once copied.
            const int other = 1 - held;
            if (overlap(into + done, n, slot(other), kRunRoom)) runs_[other].length = 0;
            memmove(into + done, slot(held) + (pos_ - runs_[held].start), n);
            claim(into + done, n);
            cur_ = held;
            pos_ += n;
            done += n;
            continue;
        }
        const uint32_t need = count - done;
        // A body held in workBuffer that reaches the runs' room holds bytes
        // there a new run would overwrite: what it lacks is read into place.
        const uint8_t* const buffer = proc_->workBuffer;
        const bool reachesRuns = (into >= buffer && into < buffer + VW_WORK_BUFFER_SIZE && into + count > runsAt_) ||
                                 bodyHeld_ > kRunsAt;
        if (!ahead_ || need > kRunRoom || reachesRuns) {
            // One read of what is asked (and, without runs, the next header
            // after a body), straight into place.
            const uint32_t ask = need < askCap_ ? need : askCap_;
            claim(into + done, ask + extra);
            const uint32_t got = streamReadAt(pos_, into + done, ask + extra);
            const uint32_t kept = got < ask ? got : ask;
            if (got > ask) {
                runs_[0] = {pos_ + ask, got - ask};
                runs_[1].length = 0;
                memcpy(slot(0), into + done + ask, got - ask);
            }
            pos_ += kept;
            done += kept;
            // With runs a read that comes up short is asked again for the
            // rest; without, it ends the stream as it always did.
            if (!ahead_ || got == 0) break;
            continue;
        }
        // A run from here, as far as the next tag header's end at most.
        uint32_t want = kRun;
        if (runsEnd_ > pos_ && runsEnd_ - pos_ < want) want = runsEnd_ - pos_;
        if (want < need) want = need;
        if (fillRun(slotFor(-1), pos_, want) == 0) break;
    }
    return done;
}

void TagStream::readFileStart() {
    runs_[0].length = runs_[1].length = 0;
    streamSeek(stream_, SeekFromStart, 0);
    streamAt_ = 0;
    pos_ = 0;
    const uint32_t got = streamRead(stream_, slot(0), kOpenRun);
    streamAt_ = got;
    runs_[0] = {0, got};
    if (got == kOpenRun) {
        ahead_ = true;
        deliveredTo_ = got;
        return;
    }
    // Short: the end of the stream, or a stream that delivers reads short.
    // One more read tells which.
    if (streamRead(stream_, slot(0) + got, 1) == 0) {
        ahead_ = true;
        end_ = deliveredTo_ = got;
    } else {
        streamAt_ = got + 1;
    }
}

void TagStream::readFileEnd() {
    uint8_t* const window = proc_->workBuffer;  // free at open: bodies are read there later
    endWindows_[0] = {0, 0, window};
    endWindows_[1] = {0, 0, window + kEndWindow};
    if (ahead_ && end_ != UINT32_MAX) {
        // The first run holds the whole stream.
        endWindows_[0] = {end_, end_, slot(0)};
        length_ = lengthAtLeast_ = end_;
        lengthTold_ = true;
        return;
    }
    if (!ahead_) {
        // As a filter without runs does it: a stream too short for a trailer
        // has none, as a seek before its start would leave the stream where
        // it stands, on bytes that may read "TAG".
        runs_[0].length = runs_[1].length = 0;
        streamAt_ = UINT32_MAX;
        streamSeek(stream_, SeekFromEnd, 0);
        uint64_t length = 0;
        lengthTold_ = true;
        if (!streamTellChecked64(stream_, &length) || length < kTrailer) return;
        lengthAtLeast_ = length < UINT32_MAX ? uint32_t(length) : UINT32_MAX;
        if (length < 0x80000000u) length_ = uint32_t(length);
        return;
    }
    // The stream held a whole first run, so it is longer than the window and
    // the seek lands.
    lengthAtLeast_ = kOpenRun;
    streamAt_ = UINT32_MAX;
    streamSeek(stream_, SeekFromEnd, -int32_t(kEndWindow));
    const uint32_t got = readOn(window, kEndWindow);
    endWindows_[0] = {kEndWindow, got, window};
    standsAtEnd_ = got == kEndWindow;
}

void TagStream::readFileEndAgain() {
    layout_ = {kNoPosition, 0, {}};
    if (!ahead_) {
        readFileEnd();
        return;
    }
    uint8_t* const window = proc_->workBuffer;  // free before a frame is read
    endWindows_[0] = {0, 0, window};
    endWindows_[1] = {0, 0, window + kEndWindow};
    const uint32_t length = endLength();
    if (length == kNoPosition) return;
    lengthAtLeast_ = length;
    const uint32_t n = length < kEndWindow ? length : kEndWindow;
    endWindows_[0] = {n, readAtWhole(length - n, window, n), window};
}

uint32_t TagStream::endLength() {
    if (lengthTold_) return length_;
    lengthTold_ = true;
    if (!standsAtEnd_) streamSeek(stream_, SeekFromEnd, 0);
    uint64_t length = 0;
    if (streamTellChecked64(stream_, &length) && length < 0x80000000u) {
        length_ = uint32_t(length);
        streamAt_ = length_;
    }
    return length_;
}

bool TagStream::endHolds(uint32_t bytes) {
    if (bytes <= lengthAtLeast_) return true;
    const uint32_t length = endLength();
    return length != kNoPosition && bytes <= length;
}

const uint8_t* TagStream::endBytes(uint32_t back, uint32_t n) {
    if (n > back || !endHolds(back)) return nullptr;
    for (const EndWindow& w : endWindows_)
        if (back <= w.back && back - n >= w.back - w.length) return w.at + (w.back - back);
    EndWindow& piece = endWindows_[ahead_ ? 1 : 0];
    if (ahead_ && piece.length != 0) return nullptr;
    if (ahead_ && length_ != kNoPosition) {
        // The one more read, once the length is known, is a run: the last
        // bytes of the stream as far back as the bytes asked (at most a run's
        // room, else from them on), so that the tags there are read from it.
        const uint32_t start = back <= kRunRoom ? (length_ > kRunRoom ? length_ - kRunRoom : 0) : length_ - back;
        const uint32_t want = length_ - start < kRunRoom ? length_ - start : kRunRoom;
        const uint32_t got = readAtWhole(start, slot(1), want);
        runs_[1] = {start, got};
        cur_ = 1;
        piece = {length_ - start, got, slot(1)};
        standsAtEnd_ = false;
        return back <= piece.back && back - n >= piece.back - piece.length ? piece.at + (piece.back - back) : nullptr;
    }
    // A piece where the stream delivers reads short; else the one more read:
    // as many bytes as the first, ending with the ones asked.
    const uint32_t to = back - n;
    uint32_t from = back;
    if (ahead_) {
        from = to + kEndWindow;
        if (from > lengthAtLeast_ && !endHolds(from)) from = length_ != kNoPosition ? length_ : lengthAtLeast_;
    }
    if (length_ != kNoPosition) {
        piece = {from, readAtWhole(length_ - from, piece.at, from - to), piece.at};
    } else {
        streamAt_ = UINT32_MAX;
        streamSeek(stream_, SeekFromEnd, -int32_t(from));
        piece = {from, readOn(piece.at, from - to), piece.at};
    }
    standsAtEnd_ = false;
    if (piece.length < from - to) return nullptr;
    return piece.at + (piece.back - back);
}

void TagStream::keepEndAsRun() {
    const EndWindow& w = endWindows_[0];
    if (!ahead_ || length_ == kNoPosition || runs_[1].length != 0 || w.at == slot(0) || w.length != w.back) return;
    memcpy(slot(1), w.at, w.length);
    runs_[1] = {length_ - w.back, w.length};
}

void TagStream::keepTrailer(uint32_t back) {
    const uint8_t* bytes = ahead_ ? endBytes(back, kTrailer) : nullptr;
    trailerHeld_ = bytes != nullptr;
    if (trailerHeld_) memcpy(proc_->workBuffer + kHeldAt + offsetof(Held, trailer), bytes, kTrailer);
}

bool TagStream::readTrailer(uint8_t* into) {
    constexpr uint32_t kBody = kTrailer - 3;
    if (trailerHeld_) {
        memcpy(into, proc_->workBuffer + kHeldAt + offsetof(Held, trailer) + 3, kBody);
        return true;
    }
    claim(into, kBody);
    if (layout_.trailerAt != kNoPosition) return readAtWhole(layout_.trailerAt + 3, into, kBody) == kBody;
    streamAt_ = UINT32_MAX;
    streamSeek(stream_, SeekFromEnd, -int32_t(kBody));
    return readOn(into, kBody) == kBody;
}

void TagStream::startAt(uint32_t stored, uint32_t resyncEnd, bool resync) {
    // Without runs, each step reads for itself: what an earlier read took
    // beyond it is read again.
    if (!ahead_) runs_[0].length = runs_[1].length = 0;
    pos_ = stored;
    resyncEnd_ = resyncEnd;
    resync_ = resync;
    readEnd_ = UINT32_MAX;
    limitEndsPart_ = true;
    nextHeader_ = 0;
    lastWasFF_ = false;
    lost_ = false;
}

bool TagStream::outsideRuns(const uint8_t* into, uint32_t count) const {
    const uintptr_t at = uintptr_t(into), runs = uintptr_t(proc_->workBuffer + kRunsAt);
    return at + count <= runs || at >= uintptr_t(proc_->workBuffer + VW_WORK_BUFFER_SIZE);
}

uint32_t TagStream::read(uint8_t* into, uint32_t count) {
    // Most reads lie inside the run the last one came from.
    const Run& run = runs_[cur_];
    const uint32_t offset = pos_ - run.start;
    if (offset < run.length && run.length - offset >= count && uint64_t(pos_) + count <= readEnd_ &&
        (!resync_ || pos_ >= resyncEnd_) && outsideRuns(into, count)) {
        memcpy(into, slot(cur_) + offset, count);
        pos_ += count;
        lastWasFF_ = false;
        return count;
    }
    // No stored byte at or past the read limit is read.
    const uint32_t storedLeft = readEnd_ > pos_ ? readEnd_ - pos_ : 0;
    if (count > storedLeft) count = storedLeft;
    if (!resync_ || pos_ >= resyncEnd_) {
        lastWasFF_ = false;
        return takeStored(into, count, 0);
    }
    // Each stored byte gives at most one written byte, so asking for the
    // written bytes still missing never reads past the bytes wanted.
    uint32_t produced = 0;
    while (produced < count && pos_ < readEnd_) {
        uint32_t chunk = count - produced;
        if (chunk > readEnd_ - pos_) chunk = readEnd_ - pos_;
        const bool raw = pos_ >= resyncEnd_;
        if (!raw && chunk > resyncEnd_ - pos_) chunk = resyncEnd_ - pos_;
        uint8_t* at = into + produced;
        const uint32_t got = takeStored(at, chunk, 0);
        if (raw) {
            produced += got;
            lastWasFF_ = false;
        } else {
            uint32_t kept = 0;
            for (uint32_t i = 0; i < got; ++i) {
                const uint8_t b = at[i];
                if (lastWasFF_ && b == 0) {
                    lastWasFF_ = false;
                    continue;
                }
                at[kept++] = b;
                lastWasFF_ = b == 0xFF;
            }
            produced += kept;
        }
        if (got < chunk) {
            lost_ = true;
            break;
        }
    }
    return produced;
}

uint32_t TagStream::readBody(uint8_t* into, uint32_t count) {
    const uint32_t storedLeft = readEnd_ > pos_ ? readEnd_ - pos_ : 0;
    if (ahead_ || nextHeader_ == 0 || count > storedLeft || count == 0 || runHolding(pos_) >= 0)
        return read(into, count);
    return takeStored(into, count, nextHeader_);
}

uint32_t TagStream::peek(uint32_t at, uint8_t* into, uint32_t want) {
    if (!ahead_) return streamReadAt(at, into, want);  // a read of its own, not kept
    uint32_t got = 0;
    while (got < want && at + got < end_) {
        const int held = runHolding(at + got);
        if (held < 0) {
            // A run there, beside the one that holds the position.
            const int victim = slotFor(runHolding(pos_));
            uint32_t run = kRun;
            if (runsEnd_ > at + got && runsEnd_ - (at + got) < run) run = runsEnd_ - (at + got);
            if (run < want - got) run = want - got;
            if (fillRun(victim, at + got, run) == 0) break;
            continue;
        }
        uint32_t n = runs_[held].start + runs_[held].length - (at + got);
        if (n > want - got) n = want - got;
        memcpy(into + got, slot(held) + (at + got - runs_[held].start), n);
        got += n;
    }
    return got;
}

uint32_t TagStream::presentFrom(uint32_t at) {
    if (ahead_ && end_ != UINT32_MAX) return end_ > at ? end_ - at : 0;
    if (!ahead_ || toldLength_ == UINT32_MAX) {
        streamSeek(stream_, SeekFromEnd, 0);
        streamAt_ = UINT32_MAX;
        uint32_t told = 0;
        // A stream that cannot tell its length is taken to hold nothing more.
        if (!streamTellChecked(stream_, &told)) return 0;
        // The told length sizes blocks; only reads bound reads, so a stream
        // that tells less than it holds (or grows) still gives its later frames.
        if (!ahead_) return told > at ? told - at : 0;
        toldLength_ = told;
    }
    return toldLength_ > at ? toldLength_ - at : 0;
}

uint32_t TagStream::pass(uint32_t count) {
    if (!resync_ || pos_ >= resyncEnd_) {
        const uint32_t room = readEnd_ > pos_ ? readEnd_ - pos_ : 0;  // none where the position is past the limit
        if (readEnd_ != UINT32_MAX && count > room) count = room;
        seekTo(pos_ + count);
        return count;
    }
    uint32_t passed = 0;
    while (passed < count && !lost_) {
        const uint32_t left = count - passed;
        const uint32_t got = read(proc_->workBuffer, left < kFreeRoom ? left : kFreeRoom);
        if (got == 0) break;
        passed += got;
    }
    return passed;
}

void TagStream::settle() {
    if (streamAt_ == pos_) return;
    streamSeek(stream_, SeekFromStart, int32_t(pos_));
    streamAt_ = pos_;
}

void TagStream::takeStuffedZero() {
    lastWasFF_ = false;
    uint8_t next = 0;
    if (peek(pos_, &next, 1) == 1 && next == 0) ++pos_;
}

}  // namespace id3
