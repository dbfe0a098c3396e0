#include "heap_count.h"

#include <malloc.h>

#include <cerrno>
#include <cstddef>

// The C library's own entry points, which the definitions below forward to.
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* block);
}

namespace bench::heap {

namespace {
Counters state;

inline void noteAllocated(void* block) {
    if (!state.on || block == nullptr) return;
    state.allocations++;
    state.liveBytes += int64_t(malloc_usable_size(block));
    if (state.liveBytes > state.peakBytes) state.peakBytes = state.liveBytes;
}
inline void noteFreed(void* block) {
    // Blocks from before the count began may be freed during it: live bytes
    // can dip below zero, which only means memory was given back.
    if (state.on && block != nullptr) state.liveBytes -= int64_t(malloc_usable_size(block));
}
}  // namespace

Counters& counters() { return state; }

void start() {
    state = Counters{};
    state.on = true;
}

void stop() { state.on = false; }

}  // namespace bench::heap

using bench::heap::noteAllocated;
using bench::heap::noteFreed;

extern "C" {

void* malloc(size_t size) {
    void* block = __libc_malloc(size);
    noteAllocated(block);
    return block;
}

void* calloc(size_t count, size_t size) {
    void* block = __libc_calloc(count, size);
    noteAllocated(block);
    return block;
}

void* realloc(void* block, size_t size) {
    if (block == nullptr) return malloc(size);
    noteFreed(block);
    void* moved = __libc_realloc(block, size);
    if (moved == nullptr) {
        if (size != 0) noteAllocated(block);  // the old block stays
        return nullptr;
    }
    if (moved == block) {
        // Grown in place: the same block, now larger; not a new allocation.
        auto& s = bench::heap::counters();
        if (s.on) {
            s.liveBytes += int64_t(malloc_usable_size(moved));
            if (s.liveBytes > s.peakBytes) s.peakBytes = s.liveBytes;
        }
    } else {
        noteAllocated(moved);
    }
    return moved;
}

void free(void* block) {
    noteFreed(block);
    __libc_free(block);
}

void* memalign(size_t alignment, size_t size) {
    void* block = __libc_memalign(alignment, size);
    noteAllocated(block);
    return block;
}

void* aligned_alloc(size_t alignment, size_t size) { return memalign(alignment, size); }

int posix_memalign(void** out, size_t alignment, size_t size) {
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return EINVAL;
    void* block = memalign(alignment, size);
    if (block == nullptr && size != 0) return ENOMEM;
    *out = block;
    return 0;
}

void* valloc(size_t size) { return memalign(4096, size); }

void* pvalloc(size_t size) { return memalign(4096, (size + 4095) & ~size_t(4095)); }

}  // extern "C"
