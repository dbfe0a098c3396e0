// workBuffer's regions and what each holds now. Bodies are read from its
// start, the two runs read ahead sit in slots above the bodies' room, and the
// record an entry point leaves for the next (with the trailer kept from open)
// fills its last bytes. Every write into workBuffer that is not a run's own
// read is announced through take(), which drops the runs and the kept trailer
// it lands on: nothing else drops them for a body.
#pragma once

#include "host/host_calls.h"

namespace id3 {

struct Run {
    uint32_t start, length;  // stored bytes [start, start + length)
};

class WorkBuffer {
public:
    static constexpr uint32_t kRunRoom = 4096;  // each run's slot
    static constexpr uint32_t kKeptRoom = 244;  // the record kept across entry points
    static constexpr uint32_t kKeptAt = VW_WORK_BUFFER_SIZE - kKeptRoom;
    static constexpr uint32_t kRunsAt = kKeptAt - 2 * kRunRoom;
    // Room that no run uses: where bodies are best read.
    static constexpr uint32_t kBodyRoom = kRunsAt;

    explicit WorkBuffer(uint8_t* base) : base_(base) {}
    WorkBuffer(const WorkBuffer&) = delete;
    WorkBuffer& operator=(const WorkBuffer&) = delete;

    uint8_t* bodyRoom() const { return base_; }
    uint8_t* runSlot(int i) const { return base_ + kRunsAt + uint32_t(i) * kRunRoom; }
    uint8_t* kept() const { return base_ + kKeptAt; }
    // The end read's two windows lie in the bodies' room: no body is read
    // while the tags at the end are found.
    uint8_t* endWindows() const { return base_; }

    // The run holding stored byte `at`, or -1.
    int runHolding(uint32_t at) const {
        for (int i = 0; i < 2; ++i)
            if (at >= runs[i].start && at - runs[i].start < runs[i].length) return i;
        return -1;
    }
    void dropRuns() { runs[0].length = runs[1].length = 0; }

    // Bytes [from, from + n) are about to be written: the runs and the kept
    // trailer there are dropped. Memory outside workBuffer drops nothing.
    void take(const uint8_t* from, uint32_t n) {
        if (n == 0 || !overlaps(from, n, base_, VW_WORK_BUFFER_SIZE)) return;
        for (int i = 0; i < 2; ++i)
            if (overlaps(from, n, runSlot(i), kRunRoom)) runs[i].length = 0;
        if (overlaps(from, n, kept(), kKeptRoom)) marks &= uint8_t(~kTrailerKept);
    }
    // Whether [into, into + count) lies wholly outside the runs' slots
    // (below them, or outside workBuffer).
    bool clearOfRuns(const uint8_t* into, uint32_t count) const {
        const uintptr_t at = uintptr_t(into), runsAt = uintptr_t(base_ + kRunsAt);
        return at + count <= runsAt || at >= uintptr_t(base_ + VW_WORK_BUFFER_SIZE);
    }
    // Whether a body at `into` in workBuffer, or the one held there, reaches
    // the runs' slots: a new run read there would overwrite bytes of it.
    bool reachesRuns(const uint8_t* into, uint32_t count) const {
        return (into >= base_ && into < base_ + VW_WORK_BUFFER_SIZE && into + count > base_ + kRunsAt) ||
               bodyHeld_ > kRunsAt;
    }
    // workBuffer [0, end) holds a body written there by other means than the
    // stream's reads (an inflated one): the runs there are dropped, and no
    // run is read over it until it is released with 0.
    void holdBody(uint32_t end) {
        if (end > bodyHeld_) take(base_, end);
        bodyHeld_ = end;
    }

    Run runs[2] = {{0, 0}, {0, 0}};
    int current = 0;           // the run the last read came from
    // kTrailerKept: the kept record's room holds the trailer read at open.
    // kEndPlaced: runs[1] holds the end read's bytes where the length the
    // stream told places them (a stream whose Tell says less places them on
    // other bytes), and the tags at the end are not begun.
    enum : uint8_t { kTrailerKept = 1, kEndPlaced = 2 };
    uint8_t marks = 0;

private:
    static bool overlaps(const uint8_t* a, uint32_t an, const uint8_t* b, uint32_t bn) {
        return a < b + bn && b < a + an;
    }
    uint8_t* base_;
    uint32_t bodyHeld_ = 0;  // the end of the body held at workBuffer's start; 0: none
};

}  // namespace id3
