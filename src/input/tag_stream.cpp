#include "input/tag_stream.h"

#include <string.h>

namespace id3 {

namespace {

constexpr uint32_t kRunRoom = WorkBuffer::kRunRoom;
// The first run: a tag header and the text frames most files keep before a
// picture; the byte of room after it takes the end probe. Bytes read ahead cost
// little where each call is a system call, but where the stream copies from
// memory they are most of what a reading costs: 2 KB reads a file through
// the bench's memory stream faster than 1 KB (a call more for most files) or
// 4 KB (2 KB more copied for most files, a call less for few).
constexpr uint32_t kOpenRun = 2047;
constexpr uint32_t kRun = kRunRoom;
// A run that does not go on from one held (past a body passed over, such as
// a picture) is short: what follows there is often only padding, and each
// byte of a run is copied out of memory nothing else has touched. It takes
// the rest of the tag and the next header where they lie within kReachEnd,
// as another call (two system calls where the stream is a file) costs more
// than copying that much. A run that goes on from one held takes a slot's
// room, as the frames there are read in order.
constexpr uint32_t kFirstRunAfterGap = 256;
constexpr uint32_t kReachEnd = 2048;
constexpr uint32_t kTrailer = ReadAhead::kTrailer;
// The end read: a trailer, and the footers that lie just before it (an APE
// tag's, an appended ID3v2 tag's) or the only ones at the end. A second read
// of as many bytes, where a footer's size points further back, sees the
// header it must match and what lies before it.
constexpr uint32_t kEndWindow = 512;
static_assert(2 * kEndWindow <= WorkBuffer::kBodyRoom, "both end windows in the bodies' room");

}  // namespace

TagStream::TagStream(HostStream s, Id3Proc* p, Start start) : stream_(s), ahead_(s, p, start == Open) {}

void TagStream::noteRead(uint32_t at, uint32_t got, uint32_t asked) {
    // A read that delivers less than asked tells nothing of the end: a stream
    // over a block cache answers up to the next block's start. The end is
    // where bytes were delivered up to and a read there delivers nothing; a
    // read that delivers nothing elsewhere says only that the end lies at
    // `at` or before, as a seek past the end may land and leave nothing to read.
    if (got > 0) {
        if (deliveredTo_ == UINT32_MAX || at + got > deliveredTo_) deliveredTo_ = at + got;
    } else if (asked > 0 && at == deliveredTo_ && at < ahead_.end) {
        ahead_.end = at;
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
        if (i == keep || (i == 1 && endBytesWait())) continue;
        if (work().runs[i].length == 0 || work().runs[i].start + work().runs[i].length <= pos_) return i;  // empty or spent
        if (best < 0 || work().runs[i].start > work().runs[best].start) best = i;
    }
    return best;
}

uint32_t TagStream::readOn(uint8_t* into, uint32_t count) {
    uint32_t got = streamRead(stream_, into, count);
    if (!ahead_.on) return got;
    for (uint32_t more = got; more > 0 && got < count; got += more) more = streamRead(stream_, into + got, count - got);
    return got;
}

uint32_t TagStream::streamReadAt(uint32_t at, uint8_t* into, uint32_t count) {
    if (streamAt_ != at) streamSeek(stream_, SeekFromStart, int32_t(at));
    const uint32_t got = streamRead(stream_, into, count);
    streamAt_ = at + got;
    if (ahead_.on) noteRead(at, got, count);
    return got;
}

uint32_t TagStream::readAtWhole(uint32_t at, uint8_t* into, uint32_t count) {
    work().take(into, count);
    uint32_t got = streamReadAt(at, into, count);
    while (ahead_.on && got < count) {
        const uint32_t left = count - got;
        const uint32_t more = streamReadAt(at + got, into + got, left < askCap_ ? left : askCap_);
        if (more == 0) break;
        got += more;
    }
    return got;
}

uint32_t TagStream::runLength(uint32_t at, uint32_t need) const {
    uint32_t want = kFirstRunAfterGap;
    for (const Run& run : work().runs)
        if (run.length != 0 && run.start + run.length == at) want = kRun;
    // As far as the next tag header's end at most, and all the way there where it is near.
    if (runsEnd_ > at && runsEnd_ - at <= (want > kReachEnd ? want : kReachEnd)) want = runsEnd_ - at;
    return want < need ? need : want;
}

uint32_t TagStream::fillRun(int i, uint32_t at, uint32_t want) {
    if (want > kRunRoom) want = kRunRoom;
    if (want > askCap_) want = askCap_;
    const uint32_t got = streamReadAt(at, slot(i), want);
    work().runs[i] = {at, got};
    work().current = i;
    return got;
}

uint32_t TagStream::takeStored(uint8_t* into, uint32_t count, uint32_t extra) {
    uint32_t done = 0;
    while (done < count && pos_ < ahead_.end) {
        const int held = runFor(pos_);
        if (held >= 0) {
            uint32_t n = work().runs[held].start + work().runs[held].length - pos_;
            if (n > count - done) n = count - done;
            // The copy may land on a run, this one included: memmove, and the
            // runs it lands on dropped first (their bytes stay until written).
            const uint8_t* const from = slot(held) + (pos_ - work().runs[held].start);
            work().take(into + done, n);
            memmove(into + done, from, n);
            work().current = held;
            pos_ += n;
            done += n;
            continue;
        }
        const uint32_t need = count - done;
        // A body held in workBuffer that reaches the runs' room holds bytes
        // there a new run would overwrite: what it lacks is read into place.
        if (!ahead_.on || need > kRunRoom || work().reachesRuns(into, count)) {
            // One read of what is asked (and, without runs, the next header
            // after a body), straight into place.
            const uint32_t ask = need < askCap_ ? need : askCap_;
            work().take(into + done, ask + extra);
            const uint32_t got = streamReadAt(pos_, into + done, ask + extra);
            const uint32_t kept = got < ask ? got : ask;
            if (got > ask) {
                work().runs[0] = {pos_ + ask, got - ask};
                work().runs[1].length = 0;
                memcpy(slot(0), into + done + ask, got - ask);
            }
            pos_ += kept;
            done += kept;
            // With runs a read that comes up short is asked again for the
            // rest; without, a short read is the end of the stream.
            if (!ahead_.on || got == 0) break;
            continue;
        }
        if (fillRun(slotFor(-1), pos_, runLength(pos_, need)) == 0) break;
    }
    return done;
}

void TagStream::readFileStartAgain(ReadMode known, uint32_t header) {
    work().dropRuns();
    pos_ = 0;
    streamAt_ = UINT32_MAX;
    if (known == ReadModeExact) {
        // One read of the header: what open's short first read held of it,
        // the header's own read then asks for the rest once, as at open.
        work().runs[0] = {0, streamReadAt(0, slot(0), header)};
        return;
    }
    // With runs a short read is asked again for the rest, and one that
    // delivers nothing ends the stream. Open's first run told only whether
    // the stream holds a whole run: a byte at its last place tells the same,
    // and only a stream that holds less is read whole, as open held it.
    ahead_.on = true;
    work().current = 0;
    uint8_t last = 0;
    uint32_t got = readAtWhole(0, slot(0), header);
    if (got == header && readAtWhole(kOpenRun - 1, &last, 1) == 1) {
        work().runs[0] = {0, got};
        return;
    }
    got = readAtWhole(0, slot(0), kOpenRun);
    work().runs[0] = {0, got};
    if (got < kOpenRun) ahead_.end = deliveredTo_ = got;
}

void TagStream::readFileStart() {
    work().dropRuns();
    streamSeek(stream_, SeekFromStart, 0);
    streamAt_ = 0;
    pos_ = 0;
    const uint32_t got = streamRead(stream_, slot(0), kOpenRun);
    streamAt_ = got;
    work().runs[0] = {0, got};
    if (got == kOpenRun) {
        ahead_.on = true;
        deliveredTo_ = got;
        return;
    }
    // Short: the end of the stream, or a stream that delivers reads short.
    // One more read tells which.
    if (streamRead(stream_, slot(0) + got, 1) == 0) {
        ahead_.on = true;
        ahead_.end = deliveredTo_ = got;
    } else {
        streamAt_ = got + 1;
    }
}

void TagStream::readFileEnd() {
    uint8_t* const window = work().endWindows();
    endWindows_[0] = {0, 0, window};
    endWindows_[1] = {0, 0, window + kEndWindow};
    if (ahead_.on && ahead_.end != UINT32_MAX) {
        // The first run holds the whole stream.
        endWindows_[0] = {ahead_.end, ahead_.end, slot(0)};
        length_ = lengthAtLeast_ = ahead_.end;
        lengthTold_ = true;
        return;
    }
    if (!ahead_.on) {
        // As a filter without runs does it: a stream too short for a trailer
        // has none, as a seek before its start would leave the stream where
        // it stands, on bytes that may read "TAG".
        work().dropRuns();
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

uint32_t TagStream::endLength() {
    if (lengthTold_) return length_;
    lengthTold_ = true;
    if (!standsAtEnd_) streamSeek(stream_, SeekFromEnd, 0);
    uint64_t length = 0;
    // A length shorter than the bytes already read is no length: places
    // counted from it would name bytes of the tags at the start.
    if (streamTellChecked64(stream_, &length) && length < 0x80000000u && length >= lengthAtLeast_) {
        length_ = uint32_t(length);
        streamAt_ = length_;
    } else {
        streamAt_ = UINT32_MAX;
    }
    return length_;
}

bool TagStream::endHolds(uint32_t bytes) {
    if (bytes <= lengthAtLeast_) return true;
    const uint32_t length = endLength();
    return length != kNoPosition && bytes <= length;
}

const uint8_t* TagStream::endBytes(uint32_t back, uint32_t n) {
    const EndWindow& endRead = endWindows_[0];
    if (n <= back && back <= lengthAtLeast_ && endRead.holds(back, n)) return endRead.bytesFrom(back);
    return endBytesRead(back, n);
}

const uint8_t* TagStream::endBytesRead(uint32_t back, uint32_t n) {
    if (n > back || !endHolds(back)) return nullptr;
    for (const EndWindow& w : endWindows_)
        if (w.holds(back, n)) return w.bytesFrom(back);
    EndWindow& piece = endWindows_[ahead_.on ? 1 : 0];
    // With runs the length is told before the one more read, so that it is
    // always the run below and holds the same bytes however far the tags at
    // the start reach: a piece ending with the bytes asked would miss the
    // header of an appended tag before the one it was read for.
    if (ahead_.on) endLength();
    if (ahead_.on && length_ != kNoPosition) {
        // The one more read, once the length is known, is a run: the last
        // bytes of the stream as far back as the bytes asked (at most a run's
        // room, else from them on), so that the tags there are read from it.
        // Past a tag longer than that run, each read further back is as long
        // as the end read and ends a trailer's length past where the bytes
        // asked start: a step's asks end at its cursor, a trailer's length at
        // most after their start, and the tags before them lie further back.
        // A stream read exactly reads each piece as it is asked for, and
        // reads them all.
        uint32_t start = back <= kRunRoom ? (length_ > kRunRoom ? length_ - kRunRoom : 0) : length_ - back;
        uint32_t room = kRunRoom;
        if (piece.length != 0) {
            const uint32_t askedStart = length_ - back;
            const uint32_t end = length_ - askedStart > kTrailer ? askedStart + kTrailer : length_;
            start = end > kEndWindow ? end - kEndWindow : 0;
            room = kEndWindow;
        }
        const uint32_t want = length_ - start < room ? length_ - start : room;
        const uint32_t got = readAtWhole(start, slot(1), want);
        work().runs[1] = {start, got};
        work().marks &= uint8_t(~WorkBuffer::kEndPlaced);
        work().current = 1;
        piece = {length_ - start, got, slot(1)};
        standsAtEnd_ = false;
        return piece.holds(back, n) ? piece.bytesFrom(back) : nullptr;
    }
    // A piece where the stream delivers reads short; else, where the length
    // cannot be told, the one more read: as many bytes as the first, ending
    // with the ones asked.
    if (ahead_.on && piece.length != 0) return nullptr;
    const uint32_t to = back - n;
    uint32_t from = back;
    if (ahead_.on) {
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
    return piece.bytesFrom(back);
}

void TagStream::keepEndAsRun() {
    const EndWindow& w = endWindows_[0];
    if (!ahead_.on || length_ == kNoPosition || work().runs[1].length != 0 || w.at == slot(0) || w.length != w.back) return;
    memcpy(slot(1), w.at, w.length);
    work().runs[1] = {length_ - w.back, w.length};
    work().marks |= WorkBuffer::kEndPlaced;
}

void TagStream::keepTrailer(uint32_t back) {
    const uint8_t* bytes = ahead_.on ? endBytes(back, kTrailer) : nullptr;
    ahead_.keepTrailer(bytes);
}

uint32_t TagStream::placedTrailerBack(uint32_t at) {
    const uint32_t length = endLength();
    return length != kNoPosition && length > at && length - at > kTrailer ? length - at : kTrailer;
}

const uint8_t* TagStream::readTrailer(uint8_t* room, uint32_t tagsAtStartEnd) {
    constexpr uint32_t kBody = kTrailer - 3;  // after "TAG"
    if (const uint8_t* kept = ahead_.keptTrailer()) return kept + 3;
    work().take(room, kBody);
    // A trailer placed before a tag at the end lies past the tags at the
    // start; a place before their end was counted from a length the stream
    // told wrongly, and the trailer is read counted from the end, as far
    // from it as open found it (the bytes it kept, where a body took their
    // room since): the place less the length told gives that distance.
    const uint32_t at = ahead_.layout.trailerAt;
    uint32_t got;
    if (at != kNoPosition && (tagsAtStartEnd == UINT32_MAX || at >= tagsAtStartEnd)) {
        got = readAtWhole(at + 3, room, kBody);
    } else {
        const uint32_t back = at != kNoPosition ? placedTrailerBack(at) : kTrailer;
        streamAt_ = UINT32_MAX;
        streamSeek(stream_, SeekFromEnd, -int32_t(back - 3));
        got = readOn(room, kBody);
    }
    return got == kBody ? room : nullptr;
}

void TagStream::startAt(uint32_t stored, uint32_t resyncEnd, bool resync) {
    // Without runs, each step reads for itself: what an earlier read took
    // beyond it is read again.
    if (!ahead_.on) work().dropRuns();
    pos_ = stored;
    bounds_.resyncEnd = resyncEnd;
    bounds_.resync = resync;
    bounds_.readEnd = UINT32_MAX;
    bounds_.limitEndsPart = true;
    nextHeader_ = 0;
    bounds_.lastWasFF = false;
    bounds_.lost = false;
}

uint32_t TagStream::read(uint8_t* into, uint32_t count) {
    // Most reads lie inside the run the last one came from.
    const Run& run = work().runs[work().current];
    const uint32_t offset = pos_ - run.start;
    if (offset < run.length && run.length - offset >= count && uint64_t(pos_) + count <= bounds_.readEnd &&
        bounds_.asWritten(pos_) && work().clearOfRuns(into, count)) {
        memcpy(into, slot(work().current) + offset, count);
        pos_ += count;
        bounds_.lastWasFF = false;
        return count;
    }
    // No stored byte at or past the read limit is read.
    const uint32_t storedLeft = bounds_.storedLeft(pos_);
    if (count > storedLeft) count = storedLeft;
    if (bounds_.asWritten(pos_)) {
        bounds_.lastWasFF = false;
        return takeStored(into, count, 0);
    }
    // Each stored byte gives at most one written byte, so asking for the
    // written bytes still missing never reads past the bytes wanted.
    uint32_t produced = 0;
    while (produced < count && pos_ < bounds_.readEnd) {
        uint32_t chunk = count - produced;
        if (chunk > bounds_.readEnd - pos_) chunk = bounds_.readEnd - pos_;
        const bool raw = pos_ >= bounds_.resyncEnd;
        if (!raw && chunk > bounds_.resyncEnd - pos_) chunk = bounds_.resyncEnd - pos_;
        uint8_t* at = into + produced;
        const uint32_t got = takeStored(at, chunk, 0);
        if (raw) {
            produced += got;
            bounds_.lastWasFF = false;
        } else {
            produced += bounds_.unstuff(at, got);
        }
        if (got < chunk) {
            bounds_.lost = true;
            break;
        }
    }
    return produced;
}

uint32_t TagStream::readBody(uint8_t* into, uint32_t count) {
    const uint32_t storedLeft = bounds_.readEnd > pos_ ? bounds_.readEnd - pos_ : 0;
    if (ahead_.on || nextHeader_ == 0 || count > storedLeft || count == 0 || work().runHolding(pos_) >= 0)
        return read(into, count);
    return takeStored(into, count, nextHeader_);
}

uint32_t TagStream::peek(uint32_t at, uint8_t* into, uint32_t want) {
    if (!ahead_.on) return streamReadAt(at, into, want);  // a read of its own, not kept
    uint32_t got = 0;
    while (got < want && at + got < ahead_.end) {
        const int held = runFor(at + got);
        if (held < 0) {
            // A run there, beside the one that holds the position.
            const int victim = slotFor(work().runHolding(pos_));
            if (victim < 0) return got + readAtWhole(at + got, into + got, want - got);
            if (fillRun(victim, at + got, runLength(at + got, want - got)) == 0) break;
            continue;
        }
        uint32_t n = work().runs[held].start + work().runs[held].length - (at + got);
        if (n > want - got) n = want - got;
        memcpy(into + got, slot(held) + (at + got - work().runs[held].start), n);
        got += n;
    }
    return got;
}

uint32_t TagStream::presentFrom(uint32_t at) {
    if (ahead_.on && ahead_.end != UINT32_MAX) return ahead_.end > at ? ahead_.end - at : 0;
    if (!ahead_.on || toldLength_ == UINT32_MAX) {
        streamSeek(stream_, SeekFromEnd, 0);
        streamAt_ = UINT32_MAX;
        uint32_t told = 0;
        // A stream that cannot tell its length is taken to hold nothing more.
        if (!streamTellChecked(stream_, &told)) return 0;
        // The told length sizes blocks; only reads bound reads, so a stream
        // that tells less than it holds (or grows) still gives its later frames.
        if (!ahead_.on) return told > at ? told - at : 0;
        toldLength_ = told;
    }
    return toldLength_ > at ? toldLength_ - at : 0;
}

uint32_t TagStream::pass(uint32_t count) {
    if (!bounds_.resync || pos_ >= bounds_.resyncEnd) {
        const uint32_t room = bounds_.readEnd > pos_ ? bounds_.readEnd - pos_ : 0;  // none where the position is past the limit
        if (bounds_.readEnd != UINT32_MAX && count > room) count = room;
        seekTo(pos_ + count);
        return count;
    }
    uint32_t passed = 0;
    while (passed < count && !bounds_.lost) {
        const uint32_t left = count - passed;
        const uint32_t got = read(work().bodyRoom(), left < kFreeRoom ? left : kFreeRoom);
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
    bounds_.lastWasFF = false;
    uint8_t next = 0;
    if (peek(pos_, &next, 1) == 1 && next == 0) ++pos_;
}

}  // namespace id3
