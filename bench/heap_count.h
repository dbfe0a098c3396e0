// Counts the process heap: this program defines malloc and its relatives,
// which every library in the process (the filter, TagLib, libid3tag, the C++
// runtime) then calls, and forwards them to the C library. Counting is off
// unless a measuring pass switches it on, so timed runs pay one test.
#pragma once

#include <cstdint>

namespace bench::heap {

struct Counters {
    bool on = false;
    uint64_t allocations = 0;  // malloc, calloc, realloc to a new block, the aligned forms
    int64_t liveBytes = 0;     // usable bytes of the blocks allocated while counting and not yet freed
    int64_t peakBytes = 0;     // highest liveBytes since the last mark
};

Counters& counters();

// Starts counting from zero.
void start();
// Ends counting.
void stop();

}  // namespace bench::heap
