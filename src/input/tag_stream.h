// The bytes of a tag as they were written: every touch of the host stream
// goes through here. Reads run ahead: the stream is read in runs of a few KB
// kept in the upper part of workBuffer, headers and small bodies are served
// from them, and the stream is moved only when a read needs bytes no run
// holds. Unsynchronisation is undone where the tag says so (every FF 00 pair
// stored reads as FF). What one entry point has read ahead, and the trailer
// read at open, stay in workBuffer for the next one.
//
// A stream whose first read delivers less than asked (and is not at its end)
// may deliver any read short: it is read exactly as a filter without runs
// reads it, one read per header and body, since a short read is taken as the
// end of the stream and reading ahead would move where reads come up short.
#pragma once

#include "host/host_calls.h"

namespace id3 {

class TagStream {
public:
    enum Start { Resume, Open };
    // For one entry point over the stream: Resume takes over what the last
    // one left in the instance, Open starts from nothing. What is held is
    // left in the instance again when the object goes.
    TagStream(HostStream s, Id3Proc* p, Start start);
    ~TagStream();
    TagStream(const TagStream&) = delete;
    TagStream& operator=(const TagStream&) = delete;

    // ------------------------------------------------------------ open
    // Moves the stream to its start and reads the first run there.
    void readFileStart();
    // Whether the last 128 bytes start with "TAG"; they are kept for the
    // trailer's step where the stream delivers reads whole.
    bool findTrailer();
    // The trailer's 125 bytes after its marker, kept or read now; false
    // when fewer arrived.
    bool readTrailer(uint8_t* into);

    // ------------------------------------------------------------ position
    uint32_t position() const { return pos_; }
    // Reads go on from a stored position: no call, no limit, resynchronised
    // up to resyncEnd when `resync`.
    void startAt(uint32_t stored, uint32_t resyncEnd = 0, bool resync = false);
    // A resynchronised read came up short: where the stored bytes go on is
    // unknown, so the tag ends here.
    bool lost() const { return lost_; }

    // Resynchronises from here to `end`, or stops doing so; no byte at or
    // past `readEnd` is read (UINT32_MAX: no such bound).
    void resynchroniseUntil(uint32_t end, bool on) {
        resyncEnd_ = end;
        resync_ = on;
        lastWasFF_ = false;
    }
    // endsPart: the limit is where the part being read ends, so what is left
    // of it is passed over by moving there; otherwise it only caps reads.
    void limitReadsTo(uint32_t readEnd, bool endsPart = true) {
        readEnd_ = readEnd;
        limitEndsPart_ = endsPart;
    }
    uint32_t readLimit() const { return readEnd_; }
    uint32_t resyncEnd() const { return resyncEnd_; }
    bool resynchronising() const { return resync_; }

    // No run reaches past `end` (the next tag header's last byte): what lies
    // beyond is audio, which nothing reads.
    void runsUntil(uint32_t end) { runsEnd_ = end; }

    // Without runs, a body read whole also reads the n bytes after it (the
    // next frame's header) in the same call. Only where stored and written
    // bytes are the same.
    void readNextHeaderWithBodies(uint32_t n) { nextHeader_ = resync_ ? 0 : n; }

    // ------------------------------------------------------------ reading
    // The next count bytes where a run holds them as written (no
    // resynchronisation, inside the read limit), read without a copy: a
    // pointer into the run, valid until the next read; null otherwise.
    const uint8_t* view(uint32_t count) {
        const Run& run = runs_[cur_];
        const uint32_t offset = pos_ - run.start;
        if (offset >= run.length || run.length - offset < count || uint64_t(pos_) + count > readEnd_ ||
            (resync_ && pos_ < resyncEnd_))
            return nullptr;
        pos_ += count;
        lastWasFF_ = false;
        return runsAt_ + uint32_t(cur_) * kRunRoom + offset;
    }
    // Up to count bytes as written; fewer where the read limit ends them or a
    // read comes up short (the end of the stream as far as the filter can
    // tell: no byte it did not deliver is ever made up).
    uint32_t read(uint8_t* into, uint32_t count);
    // A whole body of count bytes (into must have room for the next header's
    // bytes too). Answers the body bytes that arrived.
    uint32_t readBody(uint8_t* into, uint32_t count);
    // Up to `want` stored bytes at `at`, without moving; answers how many.
    uint32_t peek(uint32_t at, uint8_t* into, uint32_t want);
    // How many bytes the stream holds from stored position `at` on; 0 where
    // it cannot tell its length.
    uint32_t presentFrom(uint32_t at);

    // Passes over count bytes as written: no call where stored and written
    // bytes are the same, else a read through them. Answers the written bytes
    // passed over, fewer where the read limit or the stream ends.
    uint32_t pass(uint32_t count);
    // Passes over the rest of a body of which `left` written bytes are not
    // read: to the read limit where one ends the part (forward only), else as pass().
    void passRest(uint32_t left) {
        if (readEnd_ != UINT32_MAX && limitEndsPart_)
            seekTo(readEnd_ > pos_ ? readEnd_ : pos_);
        else if (left)
            pass(left);
    }
    // Moves to a stored position.
    void seekTo(uint32_t stored) {
        if (stored == pos_) return;
        pos_ = stored;
        lastWasFF_ = false;
    }

    // The stream stands at the position (where the host finds it after a stop).
    void settle();
    // After the last byte of a frame: a 00 stored after a final FF inside the
    // resynchronised part goes with the frame, so the next frame starts past it.
    void endFrame() {
        if (resync_ && lastWasFF_ && pos_ < resyncEnd_) takeStuffedZero();
    }

    // workBuffer [0, end) holds a body written there by other means than
    // this stream's reads (an inflated one): the runs there are dropped and
    // no run is read there until it is released with 0.
    void holdBodyBelow(uint32_t end) {
        if (end > bodyHeld_) claim(proc_->workBuffer, end);
        bodyHeld_ = end;
    }

    // Room in workBuffer that no run uses: where bodies are best read.
    static constexpr uint32_t kFreeRoom = 8036;
    static constexpr uint32_t kRunRoom = 4096;  // each of the two runs after it

private:
    struct Run {
        uint32_t start, length;  // stored bytes [start, start + length)
    };
    uint8_t* slot(int i) const;
    // Copies stored bytes at pos_ (and moves on): from the runs, then the stream.
    uint32_t takeStored(uint8_t* into, uint32_t count, uint32_t extra);
    // Reads a run at `at` into slot i; answers the bytes it holds.
    uint32_t fillRun(int i, uint32_t at, uint32_t want);
    uint32_t streamReadAt(uint32_t at, uint8_t* into, uint32_t count);
    void takeStuffedZero();  // the 00 after a frame's final FF, where it is stored
    void noteShort(uint32_t at, uint32_t got, uint32_t asked);
    int runHolding(uint32_t at) const;
    // A slot for a new run: an empty one, else one whose bytes all lie
    // behind the position, else the one farther ahead; never `keep`.
    int slotFor(int keep) const;
    // workBuffer bytes [from, from + n) are about to be written.
    void claim(const uint8_t* from, uint32_t n);
    bool outsideRuns(const uint8_t* into, uint32_t count) const;

    HostStream stream_;
    Id3Proc* proc_;
    uint8_t* runsAt_;  // the runs' room in workBuffer
    uint32_t pos_ = 0;
    uint32_t resyncEnd_ = 0;
    uint32_t readEnd_ = UINT32_MAX;
    uint32_t runsEnd_ = UINT32_MAX;
    uint32_t streamAt_ = UINT32_MAX;  // where the host stream stands; UINT32_MAX: unknown
    uint32_t end_ = UINT32_MAX;       // where the stream ends, once a run met it
    uint32_t nextHeader_ = 0;
    uint32_t bodyHeld_ = 0;
    Run runs_[2] = {{0, 0}, {0, 0}};
    int cur_ = 0;  // the run the last read came from
    bool ahead_ = false;       // reads may run ahead
    bool trailerHeld_ = false;
    bool resync_ = false;
    bool lastWasFF_ = false;
    bool lost_ = false;
    bool limitEndsPart_ = true;
};

// A frame entered: its window (the stored end that bounds its reads, its own
// resynchronisation, the bytes before its content passed over) holds while
// the object lives; the tag's own holds again when it goes.
class FrameWindow {
public:
    // bounded: the frame's reads end at storedEnd, resynchronised as
    // `resync` says (ID3v2.4); otherwise the tag's rules go on. The prefix
    // is read into prefixInto where one is given.
    FrameWindow(TagStream& in, bool bounded, uint32_t storedEnd, bool resync, uint32_t prefix, uint32_t headerLength,
                uint8_t* prefixInto = nullptr)
        : in_(in), bounded_(bounded), resyncEnd_(in.resyncEnd()), readEnd_(in.readLimit()),
          resync_(in.resynchronising()) {
        if (bounded) in.limitReadsTo(storedEnd);
        if (prefix && prefixInto)
            in.read(prefixInto, prefix);
        else if (prefix)
            in.pass(prefix);
        if (bounded) in.resynchroniseUntil(storedEnd, resync);
        in.readNextHeaderWithBodies(headerLength);
    }
    ~FrameWindow() {
        if (!bounded_) return;
        in_.resynchroniseUntil(resyncEnd_, resync_);
        in_.limitReadsTo(readEnd_);
    }
    FrameWindow(const FrameWindow&) = delete;
    FrameWindow& operator=(const FrameWindow&) = delete;

private:
    TagStream& in_;
    bool bounded_;
    uint32_t resyncEnd_, readEnd_;
    bool resync_;
};

}  // namespace id3
