// Where reads of the stored bytes stop and how they are turned into the
// bytes as written: the read limit (a frame's stored end, or none), the part
// that is resynchronised (every FF 00 pair stored reads as FF) and what
// undoing it has seen so far.
#pragma once

#include <stdint.h>

namespace id3 {

struct ReadBounds {
    uint32_t readEnd = UINT32_MAX;  // no stored byte at or past it is read; UINT32_MAX: no such bound
    bool limitEndsPart = true;      // readEnd is where the part being read ends, not only a cap on reads
    uint32_t resyncEnd = 0;         // stored bytes before it are resynchronised, while `resync`
    bool resync = false;
    bool lastWasFF = false;  // the last byte taken inside the resynchronised part was FF
    bool lost = false;       // a resynchronised read came up short: where the stored bytes go on is unknown

    // Stored bytes at `pos` are the bytes as written.
    bool asWritten(uint32_t pos) const { return !resync || pos >= resyncEnd; }
    // Stored bytes from `pos` up to the read limit.
    uint32_t storedLeft(uint32_t pos) const { return readEnd > pos ? readEnd - pos : 0; }
    // Undoes unsynchronisation in place over n stored bytes; answers the
    // written bytes they leave.
    uint32_t unstuff(uint8_t* at, uint32_t n) {
        uint32_t kept = 0;
        for (uint32_t i = 0; i < n; ++i) {
            const uint8_t b = at[i];
            if (lastWasFF && b == 0) {
                lastWasFF = false;
                continue;
            }
            at[kept++] = b;
            lastWasFF = b == 0xFF;
        }
        return kept;
    }
};

}  // namespace id3
