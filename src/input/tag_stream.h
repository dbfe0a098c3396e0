// The bytes of a tag as they were written: every touch of the host stream
// goes through here. Reads run ahead: the stream is read in runs of a few KB
// kept in workBuffer's run slots (input/work_buffer.h), headers and small
// bodies are served from them, and the stream is moved only when a read needs
// bytes no run holds. Unsynchronisation is undone where the tag says so
// (input/read_bounds.h). What one entry point has read ahead, and the trailer
// read at open, stay in workBuffer for the next one (input/read_ahead.h).
//
// A stream whose first read delivers less than asked (and is not at its end)
// may deliver any read short: it is read exactly as a filter without runs
// reads it, one read per header and body, since a short read is taken as the
// end of the stream and reading ahead would move where reads come up short.
// With runs, a read that comes up short is asked again for the rest where
// its bytes are needed (a stream over a block cache answers up to a block's
// end); only a read that delivers nothing where the bytes delivered end is
// the end of the stream.
#pragma once

#include "input/read_ahead.h"
#include "input/read_bounds.h"

namespace id3 {

// How a stream is read, as open finds it from its first read (kept in
// Id3Save::readMode): exactly, or with runs ahead.
enum ReadMode : uint8_t { ReadModeUnknown = 0, ReadModeExact = 1, ReadModeAhead = 2 };

class TagStream {
public:
    enum Start { Resume, Open };
    // For one entry point over the stream: Resume takes over what the last
    // one left in the instance, Open starts from nothing. What is held is
    // left in the instance again when the object goes.
    TagStream(HostStream s, Id3Proc* p, Start start);
    // Whether the instance holds what open found of this stream, and nothing
    // read since (ReadAhead::holdsOpenOf).
    static bool holdsOpenOf(HostStream s, Id3Proc* p) { return ReadAhead::holdsOpenOf(s, p); }
    TagStream(const TagStream&) = delete;
    TagStream& operator=(const TagStream&) = delete;

    // ------------------------------------------------------------ open
    // Moves the stream to its start and reads the first run there; how the
    // stream is read is found from that read.
    void readFileStart();
    // The same for a restored position, whose open found how the stream is
    // read (`known`: a stream that delivers otherwise since changes nothing),
    // with no more bytes asked than what open found needs: the tag header's
    // `header` bytes and, with runs ahead, whether the stream holds a whole
    // first run.
    void readFileStartAgain(ReadMode known, uint32_t header);
    ReadMode readMode() const { return ahead_.on ? ReadModeAhead : ReadModeExact; }
    // The end read: the last bytes of the stream (none where the stream
    // delivers reads short: each piece is then read as it is asked for). Its
    // bytes are named by their distance from the end, which needs no length.
    void readFileEnd();
    // The n bytes (at most a trailer's) that start `back` bytes before the
    // stream's end: from the end read, else from a read more (with runs, the
    // length told first: the stream's last 4 KB or from the bytes asked on,
    // then, further back, the end read's length around the bytes asked; once
    // where no length is told); null where they are not held or the stream
    // is shorter than `back`.
    const uint8_t* endBytes(uint32_t back, uint32_t n);
    // The stream's length, told once something at the end needs it;
    // kNoPosition where it cannot be told or lies at 2^31 or past.
    uint32_t endLength();
    // Whether the stream holds at least `bytes` bytes: without a call where
    // what has been read already tells, else as endLength() tells.
    bool endHolds(uint32_t bytes);
    // Where the length is known, the end read's bytes are kept as a run, for
    // the tags found there (only those: see endBytesWait).
    void keepEndAsRun();
    // The tags found at the end are begun: the end read's run serves reads.
    void beginEndTags() { work().marks &= uint8_t(~WorkBuffer::kEndPlaced); }
    // The trailer found `back` bytes before the end: kept for the trailer's
    // step where the end read holds it whole.
    void keepTrailer(uint32_t back);
    EndLayout& endLayout() { return ahead_.layout; }
    // Reads count stored bytes at `at` into place, no run kept; with runs, a
    // read that comes up short is asked again for the rest until one
    // delivers nothing.
    uint32_t readAtWhole(uint32_t at, uint8_t* into, uint32_t count);
    // The trailer's 125 bytes after its marker: where open kept them, else
    // read now into `room`; null when fewer arrived. `tagsAtStartEnd`: where
    // the tags at the start end (UINT32_MAX: not known).
    const uint8_t* readTrailer(uint8_t* room, uint32_t tagsAtStartEnd);

    // ------------------------------------------------------------ position
    uint32_t position() const { return pos_; }
    // Reads go on from a stored position: no call, no limit, resynchronised
    // up to resyncEnd when `resync`.
    void startAt(uint32_t stored, uint32_t resyncEnd = 0, bool resync = false);
    // A resynchronised read came up short: where the stored bytes go on is
    // unknown, so the tag ends here.
    bool lost() const { return bounds_.lost; }

    // Resynchronises from here to `end`, or stops doing so; no byte at or
    // past `readEnd` is read (UINT32_MAX: no such bound).
    void resynchroniseUntil(uint32_t end, bool on) {
        bounds_.resyncEnd = end;
        bounds_.resync = on;
        bounds_.lastWasFF = false;
    }
    // endsPart: the limit is where the part being read ends, so what is left
    // of it is passed over by moving there; otherwise it only caps reads.
    void limitReadsTo(uint32_t readEnd, bool endsPart = true) {
        bounds_.readEnd = readEnd;
        bounds_.limitEndsPart = endsPart;
    }
    uint32_t readLimit() const { return bounds_.readEnd; }
    uint32_t resyncEnd() const { return bounds_.resyncEnd; }
    bool resynchronising() const { return bounds_.resync; }

    // No run reaches past `end` (the next tag header's last byte): what lies
    // beyond is audio, which nothing reads.
    void runsUntil(uint32_t end) { runsEnd_ = end; }

    // Without runs, a body read whole also reads the n bytes after it (the
    // next frame's header) in the same call. Only where stored and written
    // bytes are the same.
    void readNextHeaderWithBodies(uint32_t n) { nextHeader_ = bounds_.resync ? 0 : n; }

    // ------------------------------------------------------------ reading
    // The next count bytes where a run holds them as written (no
    // resynchronisation, inside the read limit), read without a copy: a
    // pointer into the run, valid until the next read; null otherwise.
    const uint8_t* view(uint32_t count) {
        const WorkBuffer& buffer = ahead_.buffer;
        const Run& run = buffer.runs[buffer.current];
        const uint32_t offset = pos_ - run.start;
        if (offset >= run.length || run.length - offset < count || bounds_.storedLeft(pos_) < count ||
            !bounds_.asWritten(pos_))
            return nullptr;
        pos_ += count;
        bounds_.lastWasFF = false;
        return buffer.runSlot(buffer.current) + offset;
    }
    // Up to count bytes as written; fewer where the read limit ends them or a
    // read comes up short (the end of the stream as far as the filter can
    // tell: no byte it did not deliver is ever made up).
    uint32_t read(uint8_t* into, uint32_t count);
    // The same, a read that comes up short asked again for the rest also
    // without runs: a frame header is needed whole wherever a stream's reads
    // come up short (a block's end may cut it, where it was read whole with
    // the body before it when the host did not stop), and only a read that
    // delivers nothing ends it.
    uint32_t readWhole(uint8_t* into, uint32_t count) {
        uint32_t got = 0;
        for (uint32_t more = 1; more > 0 && got < count; got += more) more = read(into + got, count - got);
        return got;
    }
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
        if (bounds_.readEnd != UINT32_MAX && bounds_.limitEndsPart)
            seekTo(bounds_.readEnd > pos_ ? bounds_.readEnd : pos_);
        else if (left)
            pass(left);
    }
    // Moves to a stored position.
    void seekTo(uint32_t stored) {
        if (stored == pos_) return;
        pos_ = stored;
        bounds_.lastWasFF = false;
    }

    // The stream stands at the position (where the host finds it after a stop).
    void settle();
    // After the last byte of a frame: a 00 stored after a final FF inside the
    // resynchronised part goes with the frame, so the next frame starts past it.
    void endFrame() {
        if (bounds_.lastWasFF && !bounds_.asWritten(pos_)) takeStuffedZero();
    }

    // workBuffer [0, end) holds a body written there by other means than
    // this stream's reads (an inflated one): the runs there are dropped and
    // no run is read there until it is released with 0.
    void holdBodyBelow(uint32_t end) { work().holdBody(end); }

    // Room in workBuffer that no run uses: where bodies are best read.
    static constexpr uint32_t kFreeRoom = WorkBuffer::kBodyRoom;

private:
    WorkBuffer& work() { return ahead_.buffer; }
    const WorkBuffer& work() const { return ahead_.buffer; }
    uint8_t* slot(int i) const { return ahead_.buffer.runSlot(i); }
    // Copies stored bytes at pos_ (and moves on): from the runs, then the stream.
    uint32_t takeStored(uint8_t* into, uint32_t count, uint32_t extra);
    // The length of a run read at `at` for `need` bytes.
    uint32_t runLength(uint32_t at, uint32_t need) const;
    // Reads a run at `at` into slot i; answers the bytes it holds.
    uint32_t fillRun(int i, uint32_t at, uint32_t want);
    uint32_t streamReadAt(uint32_t at, uint8_t* into, uint32_t count);
    // Reads count bytes where the stream stands; with runs, a read that comes
    // up short is asked again for the rest until one delivers nothing.
    uint32_t readOn(uint8_t* into, uint32_t count);
    void takeStuffedZero();  // the 00 after a frame's final FF, where it is stored
    // How far from the end a trailer placed at `at` lies, by the length told
    // now (the trailer's length where none is told). Kept out of line: only
    // a trailer placed inside the tags at the start is read so.
    __attribute__((noinline)) uint32_t placedTrailerBack(uint32_t at);
    // endBytes() where the end read's bytes do not hold them: the length
    // told, the reads more. Kept out of line: most asks are answered from
    // the end read.
    __attribute__((noinline)) const uint8_t* endBytesRead(uint32_t back, uint32_t n);
    // With runs: where reads delivered bytes up to, and where the stream ends.
    void noteRead(uint32_t at, uint32_t got, uint32_t asked);
    // A slot for a new run: an empty one, else one whose bytes all lie
    // behind the position, else the one farther ahead; never `keep`, nor the
    // end read's while it waits (-1 where no slot is left).
    int slotFor(int keep) const;
    // runs[1] holds the end read's bytes and the tags at the end are not
    // begun. Until they are, those bytes serve no read and no run takes their
    // slot: the length told places them, and a stream that tells less than
    // it holds places them on bytes of the tags at the start, while the tags
    // found at the end are read from them whatever the length told.
    bool endBytesWait() const { return (work().marks & WorkBuffer::kEndPlaced) && work().runs[1].length != 0; }
    // The run holding stored byte `at` that may serve it, or -1.
    int runFor(uint32_t at) const {
        const int held = work().runHolding(at);
        return held == 1 && endBytesWait() ? -1 : held;
    }

    HostStream stream_;
    ReadAhead ahead_;    // the runs, and what they keep across entry points
    ReadBounds bounds_;  // the read limit and resynchronisation
    uint32_t pos_ = 0;
    uint32_t runsEnd_ = UINT32_MAX;
    uint32_t streamAt_ = UINT32_MAX;  // where the host stream stands; UINT32_MAX: unknown
    uint32_t deliveredTo_ = UINT32_MAX;  // the farthest byte a read delivered, plus one; UINT32_MAX: none yet
    uint32_t toldLength_ = UINT32_MAX;   // the length the stream's Tell reported, once asked
    uint32_t shortEnd_ = UINT32_MAX;     // with runs: where the last read that came up short ended
    uint32_t askCap_ = UINT32_MAX;       // ... and the most a read asks for, once one there delivered bytes
    uint32_t nextHeader_ = 0;
    struct EndWindow {
        uint32_t back, length;  // the bytes from `back` before the end on
        uint8_t* at;
        // Whether this holds the n bytes that start `from` bytes before the end.
        bool holds(uint32_t from, uint32_t n) const { return from <= back && from - n >= back - length; }
        const uint8_t* bytesFrom(uint32_t from) const { return at + (back - from); }
    };
    EndWindow endWindows_[2] = {{0, 0, nullptr}, {0, 0, nullptr}};  // the end read's, and the latest read more
    uint32_t length_ = kNoPosition;  // the stream's length, once told
    uint32_t lengthAtLeast_ = 0;
    bool lengthTold_ = false;  // told, or found untellable
    bool standsAtEnd_ = false;  // the end read left the stream at its end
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
