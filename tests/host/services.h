// The host services a test program exports to the filter it loads: movable
// memory that counts blocks and locks and can refuse on demand, and the
// global-option query. Test executables link with -rdynamic so that the
// filter resolves SYSNativeAlloc and the rest from them. Alloc and Lock also
// fail as an active FaultPlan (faults.h) says.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

namespace testhost {

struct HostServices {
    // Movable memory.
    int allocCalls = 0;       // every SYSNativeAlloc, refused ones included
    int liveBlocks = 0;       // allocated and not yet freed
    int lockedBlocks = 0;     // blocks with a lock count above 0
    int lockErrors = 0;       // lock/unlock/free of an unknown handle, unlock of an unlocked block,
                              // free of a locked block
    std::vector<uint32_t> allocSizes;  // size asked by every SYSNativeAlloc
    bool refuseAll = false;            // every SYSNativeAlloc answers 0
    uint32_t refuseAbove = UINT32_MAX; // answer 0 for sizes above this
    int refuseAfter = -1;              // answer 0 once this many allocations succeeded (-1: never)
    int succeeded = 0;
    uint64_t liveBytes = 0, peakBytes = 0;

    // Global options answered by UTGetGlobalOption: the value bytes per option.
    std::map<uint32_t, std::vector<uint8_t>> options;
    int optionCalls = 0;

    // Clears counters and behaviour; blocks still live are reported by balanced().
    void reset();
    // True when every block was freed and none is locked, and no lock error happened.
    bool balanced() const { return liveBlocks == 0 && lockedBlocks == 0 && lockErrors == 0; }
};

// The services of the calling thread.
HostServices& services();

}  // namespace testhost
