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

// What an entry point leaves for the next, in the last bytes of workBuffer.
// The check word tells a record this filter wrote from one it never did.
struct Held {
    uint32_t check;
    uint32_t runStart[2], runLength[2];
    uint32_t end;
    uint32_t flags;
    uint8_t trailer[kTrailer];
};
constexpr uint32_t kHeldAt = VW_WORK_BUFFER_SIZE - sizeof(Held);
constexpr uint32_t kRunsAt = kHeldAt - 2 * kRunRoom;
static_assert(TagStream::kFreeRoom == kRunsAt, "the room below the runs");
constexpr uint32_t kAhead = 1, kTrailerHeld = 2;

uint32_t checkOf(const Held& h) {
    const uint32_t words[] = {h.runStart[0], h.runStart[1], h.runLength[0], h.runLength[1], h.end, h.flags};
    uint32_t c = 0x1D3C0FFEu;
    for (uint32_t v : words) c = (c ^ v) * 0x9E3779B1u;
    return c;
}

bool overlap(const uint8_t* a, uint32_t an, const uint8_t* b, uint32_t bn) { return a < b + bn && b < a + an; }

}  // namespace

TagStream::TagStream(HostStream s, Id3Proc* p, Start start)
    : stream_(s), proc_(p), runsAt_(p->workBuffer + kRunsAt) {
    if (start == Open) return;
    Held h;
    memcpy(&h, p->workBuffer + kHeldAt, offsetof(Held, trailer));
    // A record never written by this filter (no open before) holds nothing.
    if (h.check != checkOf(h) || !(h.flags & kAhead)) return;
    for (int i = 0; i < 2; ++i)
        runs_[i] = {h.runStart[i], h.runLength[i] <= kRunRoom ? h.runLength[i] : 0};
    end_ = h.end;
    ahead_ = true;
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
    h.check = checkOf(h);
    memcpy(proc_->workBuffer + kHeldAt, &h, offsetof(Held, trailer));
}

uint8_t* TagStream::slot(int i) const { return runsAt_ + uint32_t(i) * kRunRoom; }

int TagStream::runHolding(uint32_t at) const {
    for (int i = 0; i < 2; ++i)
        if (at >= runs_[i].start && at - runs_[i].start < runs_[i].length) return i;
    return -1;
}

void TagStream::noteShort(uint32_t at, uint32_t got, uint32_t asked) {
    // A read that delivers some of what it asked ends the stream there. One
    // that delivers nothing says only that the end lies at `at` or before:
    // a seek past the end may land and leave nothing to read.
    if (got < asked && got > 0 && at + got < end_) end_ = at + got;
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

uint32_t TagStream::streamReadAt(uint32_t at, uint8_t* into, uint32_t count) {
    if (streamAt_ != at) streamSeek(stream_, SeekFromStart, int32_t(at));
    const uint32_t got = streamRead(stream_, into, count);
    streamAt_ = at + got;
    return got;
}

uint32_t TagStream::fillRun(int i, uint32_t at, uint32_t want) {
    if (want > kRunRoom) want = kRunRoom;
    const uint32_t got = streamReadAt(at, slot(i), want);
    runs_[i] = {at, got};
    cur_ = i;
    noteShort(at, got, want);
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
            claim(into + done, need + extra);
            const uint32_t got = streamReadAt(pos_, into + done, need + extra);
            const uint32_t kept = got < need ? got : need;
            if (got > need) {
                runs_[0] = {pos_ + need, got - need};
                runs_[1].length = 0;
                memcpy(slot(0), into + done + need, got - need);
            }
            if (ahead_) noteShort(pos_, got, need);
            pos_ += kept;
            done += kept;
            break;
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
        return;
    }
    // Short: the end of the stream, or a stream that delivers reads short.
    // One more read tells which.
    if (streamRead(stream_, slot(0) + got, 1) == 0) {
        ahead_ = true;
        end_ = got;
    } else {
        streamAt_ = got + 1;
    }
}

bool TagStream::findTrailer() {
    uint8_t* const trailer = proc_->workBuffer + kHeldAt + offsetof(Held, trailer);
    if (!ahead_) {
        // As a filter without runs does it: a stream too short for a trailer
        // has none, as a seek before its start would leave the stream where
        // it stands, on bytes that may read "TAG".
        runs_[0].length = runs_[1].length = 0;
        streamAt_ = UINT32_MAX;
        streamSeek(stream_, SeekFromEnd, 0);
        uint64_t size = 0;
        if (!streamTellChecked64(stream_, &size) || size < kTrailer) return false;
        streamSeek(stream_, SeekFromEnd, -int32_t(kTrailer));
        uint8_t marker[3];
        return streamRead(stream_, marker, sizeof marker) == sizeof marker && memcmp(marker, "TAG", 3) == 0;
    }
    if (end_ != UINT32_MAX) {
        // The first run holds the whole stream.
        if (end_ < kTrailer) return false;
        memcpy(trailer, slot(0) + (end_ - kTrailer), kTrailer);
        trailerHeld_ = memcmp(trailer, "TAG", 3) == 0;
        return trailerHeld_;
    }
    // The stream held a whole first run, so it is longer than a trailer and
    // the seek lands.
    streamAt_ = UINT32_MAX;
    streamSeek(stream_, SeekFromEnd, -int32_t(kTrailer));
    const uint32_t got = streamRead(stream_, trailer, kTrailer);
    const bool marked = got >= 3 && memcmp(trailer, "TAG", 3) == 0;
    trailerHeld_ = marked && got == kTrailer;
    return marked;
}

bool TagStream::readTrailer(uint8_t* into) {
    constexpr uint32_t kBody = kTrailer - 3;
    if (trailerHeld_) {
        memcpy(into, proc_->workBuffer + kHeldAt + offsetof(Held, trailer) + 3, kBody);
        return true;
    }
    claim(into, kBody);
    streamAt_ = UINT32_MAX;
    streamSeek(stream_, SeekFromEnd, -int32_t(kBody));
    return streamRead(stream_, into, kBody) == kBody;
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
    streamSeek(stream_, SeekFromEnd, 0);
    uint32_t told = 0;
    // A stream that cannot tell its length is taken to hold nothing more.
    if (!streamTellChecked(stream_, &told)) {
        streamAt_ = UINT32_MAX;
        return 0;
    }
    streamAt_ = told;
    if (ahead_) end_ = told;
    return told > at ? told - at : 0;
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
