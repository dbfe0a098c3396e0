// The bytes of a tag as they were written: reads through the host stream,
// undoing unsynchronisation (every FF 00 pair stored reads as FF) where the
// tag says so, and keeps the stored position it has reached.
#pragma once

#include "host/host_calls.h"

namespace id3 {

class TagStream {
public:
    // `at`: the stored position the stream stands at; resynchronisation, when
    // on, ends at `resyncEnd` (bytes from there on are read as stored).
    TagStream(HostStream s, uint32_t at, uint32_t resyncEnd, bool resync)
        : stream_(s), pos_(at), resyncEnd_(resyncEnd), resync_(resync) {}

    HostStream host() const { return stream_; }
    // A resynchronised read came up short: where the stored bytes go on is
    // unknown, so the tag ends here.
    bool lost() const { return lost_; }
    uint32_t position() const { return pos_; }

    // Resynchronises from here to `end`, or stops doing so; no byte at or
    // past `readEnd` is read (UINT32_MAX: no such bound).
    void resynchroniseUntil(uint32_t end, bool on) {
        resyncEnd_ = end;
        resync_ = on;
        lastWasFF_ = false;
    }
    void limitReadsTo(uint32_t readEnd) { readEnd_ = readEnd; }

    // With n > 0, a body read whole also reads the n bytes after it (the
    // next frame's header) in the same call, and the next read takes them
    // from there: one stream call per small frame instead of two. Only where
    // stored and written bytes are the same.
    void readNextHeaderWithBodies(uint32_t n) { nextHeader_ = resync_ ? 0 : n; }

    // Reads a whole body of count bytes (into must have room for the next
    // header's bytes too). Answers the body bytes that arrived.
    uint32_t readBody(uint8_t* into, uint32_t count);

    // Up to count bytes as written; fewer where the read limit ends them or a
    // read comes up short (the end of the stream as far as the filter can
    // tell: no byte it did not deliver is ever made up).
    uint32_t read(uint8_t* into, uint32_t count);

    // Passes over count bytes as written: a seek where stored and written
    // bytes are the same, else a read through them into scratch. Answers the
    // written bytes passed over, fewer where the read limit or the stream ends.
    uint32_t pass(uint32_t count, uint8_t* scratch, uint32_t scratchSize);

    // Passes over the rest of a body of which `left` written bytes are not
    // read: a seek to the read limit where one is set, else as pass().
    void passRest(uint32_t left, uint8_t* scratch, uint32_t scratchSize);

    // Moves the stream to a stored position (a relative seek).
    void seekTo(uint32_t stored);

    // Moves the stream back over the bytes read ahead, so that it stands at
    // the position (where the host finds it after a stop).
    void settle();

    // After the last byte of a frame: a 00 stored after a final FF inside the
    // resynchronised part goes with the frame, so the next frame starts past it.
    void endFrame();

private:
    HostStream stream_;
    uint32_t pos_;
    uint32_t resyncEnd_;
    uint32_t readEnd_ = UINT32_MAX;
    bool resync_;
    bool lastWasFF_ = false;
    bool lost_ = false;
    uint32_t nextHeader_ = 0;
    uint8_t ahead_[16];       // bytes read past pos_: the start of the next frame
    uint32_t aheadLength_ = 0;
};

}  // namespace id3
