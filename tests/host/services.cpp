/*
 * Implements the memory and option services that the filter calls, backed by malloc and a
 * thread-local handle table. Alloc makes a handle, Lock turns it into an address, and Unlock must
 * bring the lock count back to 0 before Free. Each step updates the calling thread's HostServices,
 * whose balanced() then tells whether the filter paired its calls.
 */
#include "services.h"

#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "faults.h"
#include "vs_abi.h"

namespace testhost {

namespace {
struct Block {
    void* bytes;
    uint32_t size;
    int locks;
};
thread_local HostServices current;
thread_local std::unordered_map<VwHandle, Block> blocks;
// Starts above 0 because 0 is the answer of a failed allocation. reset() leaves it alone, so
// handles from before a reset are unknown afterwards.
thread_local VwHandle nextHandle = 0x1000;
}  // namespace

HostServices& services() { return current; }

void HostServices::reset() {
    for (auto& [handle, block] : blocks) std::free(block.bytes);
    blocks.clear();
    *this = HostServices{};
}

}  // namespace testhost

using testhost::current;

extern "C" {

VwHandle SYSNativeAlloc(uint32_t size) {
    auto& s = current;
    s.allocCalls++;
    s.allocSizes.push_back(size);
    if (testhost::hostCallFault(testhost::HostCall::Alloc) != testhost::Fault::None) return 0;
    // With refuseAfter at 2, two allocations succeed and the third is refused; 0 refuses all.
    if (s.refuseAll || size > s.refuseAbove || (s.refuseAfter >= 0 && s.succeeded >= s.refuseAfter)) return 0;
    void* bytes = std::malloc(size ? size : 1);
    if (!bytes) return 0;
    // Fill with noise so that nothing relies on fresh host memory being clear.
    std::memset(bytes, 0xA5, size);
    VwHandle h = testhost::nextHandle++;
    testhost::blocks[h] = {bytes, size, 0};
    s.succeeded++;
    s.liveBlocks++;
    s.liveBytes += size;
    if (s.liveBytes > s.peakBytes) s.peakBytes = s.liveBytes;
    return h;
}

void* SYSNativeLock(VwHandle handle) {
    if (testhost::hostCallFault(testhost::HostCall::Lock) != testhost::Fault::None) return nullptr;
    auto it = testhost::blocks.find(handle);
    if (it == testhost::blocks.end()) {
        current.lockErrors++;
        return nullptr;
    }
    // Locks nest, and only the first one counts the block as locked.
    if (it->second.locks++ == 0) current.lockedBlocks++;
    return it->second.bytes;
}

void SYSNativeUnlock(VwHandle handle) {
    // The answer is ignored because this call cannot report failure; asking still gives the call
    // its number in the plan.
    testhost::hostCallFault(testhost::HostCall::Unlock);
    auto it = testhost::blocks.find(handle);
    if (it == testhost::blocks.end() || it->second.locks == 0) {
        current.lockErrors++;
        return;
    }
    if (--it->second.locks == 0) current.lockedBlocks--;
}

void SYSNativeFree(VwHandle handle) {
    testhost::hostCallFault(testhost::HostCall::Free);
    auto it = testhost::blocks.find(handle);
    if (it == testhost::blocks.end() || it->second.locks != 0) {
        current.lockErrors++;
        if (it == testhost::blocks.end()) return;
        // However many locks it had, the block was counted once.
        current.lockedBlocks--;
    }
    current.liveBlocks--;
    current.liveBytes -= it->second.size;
    std::free(it->second.bytes);
    testhost::blocks.erase(it);
}

int32_t UTGetGlobalOption(uint32_t option, void* value, uint32_t* size) {
    current.optionCalls++;
    auto it = current.options.find(option);
    if (it == current.options.end()) return -1;
    uint32_t n = static_cast<uint32_t>(it->second.size());
    // A short buffer gets a truncated value and still the answer 0: four bytes into a size of 2
    // copies two.
    if (size && *size < n) n = *size;
    std::memcpy(value, it->second.data(), n);
    if (size) *size = n;
    return 0;
}

}  // extern "C"
