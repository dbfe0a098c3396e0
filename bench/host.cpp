#include "host.h"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>

extern "C" {
void* __libc_malloc(size_t size);
void __libc_free(void* block);
}

namespace bench {

// ---------------------------------------------------------------- stream

MemoryStream::MemoryStream(const uint8_t* data, uint32_t size)
    : table_{&Close, &Read, nullptr, &Seek, &Tell, nullptr, nullptr, nullptr, nullptr}, data_(data), size_(size) {}

int32_t MemoryStream::Close(HostStream) { return 0; }

int32_t MemoryStream::Read(HostStream s, void* buffer, uint32_t count, uint32_t* countRead) {
    MemoryStream* m = of(s);
    uint32_t available = m->position_ < m->size_ ? m->size_ - m->position_ : 0;
    uint32_t n = count < available ? count : available;
    if (n) std::memcpy(buffer, m->data_ + m->position_, n);
    m->position_ += n;
    *countRead = n;
    return 0;
}

int32_t MemoryStream::Seek(HostStream s, uint16_t origin, int32_t offset) {
    MemoryStream* m = of(s);
    int64_t base = origin == SeekFromCurrent ? m->position_ : origin == SeekFromEnd ? m->size_ : 0;
    int64_t target = base + offset;
    if (target < 0 || target > int64_t(UINT32_MAX)) return -1;
    m->position_ = uint32_t(target);
    return 0;
}

int32_t MemoryStream::Tell(HostStream s, uint32_t* position) {
    *position = of(s)->position_;
    return 0;
}

// ------------------------------------------------------- output routines

namespace {
OutputCounts counts;

void countSpecial(uint32_t, VwUserWord, VwUserWord) {
    counts.calls++;
    counts.chars++;
    counts.checksum += 10;
}
int16_t countBreak(uint32_t type, uint32_t, VwUserWord, VwUserWord) {
    counts.calls++;
    if (type == BreakEnd) counts.ended = true;
    return 0;
}
void countSectionType(uint32_t, uint32_t, uint32_t, VwUserWord, VwUserWord) { counts.calls++; }
void countFailure(uint32_t, VwUserWord, VwUserWord) { counts.calls++; }
void countBeginTag(uint32_t, int32_t, const uint32_t* data, VwUserWord, VwUserWord) {
    counts.calls++;
    counts.checksum += *data;
}
void countEndTag(uint32_t, int32_t, VwUserWord, VwUserWord) { counts.calls++; }
void countCharSet(uint32_t, VwUserWord, VwUserWord) { counts.calls++; }
void countSectionInfo(uint32_t, uint32_t, uint32_t, uint32_t, VwUserWord, VwUserWord) { counts.calls++; }
}  // namespace

OutputCounts& output() { return counts; }

void countChar(uint32_t code, VwUserWord, VwUserWord) {
    counts.calls++;
    counts.chars++;
    counts.checksum += code;
}

// --------------------------------------------------------- host memory

namespace {

// A handle is a slot number + 1. Freed slots keep their memory for the next
// block that fits; the filter never holds more than two blocks at once.
struct Slot {
    uint8_t* bytes = nullptr;
    uint32_t capacity = 0;
    uint32_t size = 0;
    int locks = 0;
    bool used = false;
};
constexpr int kSlots = 8;
Slot slots[kSlots];
BlockCounts blockCounts;

Slot* slotOf(VwHandle handle) {
    return handle >= 1 && handle <= VwHandle(kSlots) && slots[handle - 1].used ? &slots[handle - 1] : nullptr;
}

}  // namespace

BlockCounts& blocks() { return blockCounts; }

}  // namespace bench

using bench::slotOf;
using bench::slots;

extern "C" {

VwHandle SYSNativeAlloc(uint32_t size) {
    int best = -1;
    for (int i = 0; i < bench::kSlots; ++i) {
        if (slots[i].used) continue;
        if (slots[i].capacity >= size && (best < 0 || slots[i].capacity < slots[best].capacity)) best = i;
    }
    if (best < 0) {
        for (int i = 0; i < bench::kSlots && best < 0; ++i)
            if (!slots[i].used) best = i;
        if (best < 0) return 0;
        __libc_free(slots[best].bytes);
        slots[best].bytes = static_cast<uint8_t*>(__libc_malloc(size ? size : 1));
        slots[best].capacity = slots[best].bytes ? size : 0;
        if (!slots[best].bytes) return 0;
    }
    bench::Slot& s = slots[best];
    s.used = true;
    s.size = size;
    s.locks = 0;
    auto& c = bench::blockCounts;
    c.allocations++;
    c.bytes += size;
    c.liveBytes += size;
    if (c.liveBytes > c.peakBytes) c.peakBytes = c.liveBytes;
    return VwHandle(best + 1);
}

void* SYSNativeLock(VwHandle handle) {
    bench::Slot* s = slotOf(handle);
    if (!s) return nullptr;
    s->locks++;
    return s->bytes;
}

void SYSNativeUnlock(VwHandle handle) {
    if (bench::Slot* s = slotOf(handle); s && s->locks > 0) s->locks--;
}

void SYSNativeFree(VwHandle handle) {
    bench::Slot* s = slotOf(handle);
    if (!s) return;
    s->used = false;
    bench::blockCounts.liveBytes -= s->size;
}

int32_t UTGetGlobalOption(uint32_t, void*, uint32_t*) { return -1; }

}  // extern "C"

namespace bench {

// ---------------------------------------------------------------- filter

bool Filter::load(const std::string& path, std::string& error) {
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* why = dlerror();
        error = why ? why : path + ": cannot be loaded";
        return false;
    }
    auto getRoutines = reinterpret_cast<decltype(&VwGetRtns)>(dlsym(library, "VwGetRtns"));
    if (!getRoutines) {
        error = path + ": no VwGetRtns";
        return false;
    }
    FilterRoutines table{};
    getRoutines(&table, 30);
    auto& e = entries_;
    e.streamOpen = reinterpret_cast<decltype(e.streamOpen)>(table.slot[SlotStreamOpen]);
    e.streamSection = reinterpret_cast<decltype(e.streamSection)>(table.slot[SlotStreamSection]);
    e.streamRead = reinterpret_cast<decltype(e.streamRead)>(table.slot[SlotStreamRead]);
    e.localUp = reinterpret_cast<decltype(e.localUp)>(table.slot[SlotLocalUp]);
    e.localDown = reinterpret_cast<decltype(e.localDown)>(table.slot[SlotLocalDown]);
    e.allocProc = reinterpret_cast<decltype(e.allocProc)>(table.slot[SlotAllocProc]);
    e.freeProc = reinterpret_cast<decltype(e.freeProc)>(table.slot[SlotFreeProc]);
    e.setUser = reinterpret_cast<decltype(e.setUser)>(table.slot[SlotSetUser]);
    e.setSoRtn = reinterpret_cast<decltype(e.setSoRtn)>(table.slot[SlotSetSoRtn]);
    e.streamClose = reinterpret_cast<decltype(e.streamClose)>(table.slot[SlotStreamClose]);
    if (!e.streamOpen || !e.streamSection || !e.streamRead || !e.localUp || !e.localDown || !e.allocProc ||
        !e.freeProc || !e.setUser || !e.setSoRtn || !e.streamClose) {
        error = path + ": the routine table has empty slots";
        return false;
    }
    return true;
}

int32_t Filter::run(const uint8_t* data, uint32_t size) const {
    const Entries& e = entries_;
    Id3Proc* proc = e.allocProc();
    if (!proc) return -1000;
    uint32_t word = 0;
    e.localUp(0, &word, proc);
    e.setSoRtn(RoutinePutChar, reinterpret_cast<VwRoutine>(&countChar), proc);
    e.setSoRtn(RoutinePutSpecialChar, reinterpret_cast<VwRoutine>(&countSpecial), proc);
    e.setSoRtn(RoutinePutBreak, reinterpret_cast<VwRoutine>(&countBreak), proc);
    e.setSoRtn(RoutinePutSectionType, reinterpret_cast<VwRoutine>(&countSectionType), proc);
    e.setSoRtn(RoutineReportFailure, reinterpret_cast<VwRoutine>(&countFailure), proc);
    e.setSoRtn(RoutineBeginTag, reinterpret_cast<VwRoutine>(&countBeginTag), proc);
    e.setSoRtn(RoutineEndTag, reinterpret_cast<VwRoutine>(&countEndTag), proc);
    e.setSoRtn(RoutineSetCharSet, reinterpret_cast<VwRoutine>(&countCharSet), proc);
    e.setSoRtn(RoutinePutSectionInfo, reinterpret_cast<VwRoutine>(&countSectionInfo), proc);
    e.setUser(0, 0, proc);

    MemoryStream stream(data, size);
    HostFileInfo info;
    int32_t status = e.streamOpen(stream.handle(), 1707, 0, &info, proc);
    if (status == 0) {
        e.streamSection(stream.handle(), proc);
        counts.ended = false;
        // PutBreak always answers 0, so one read should carry the file to its
        // end; a filter that needs more reads still gets them, within reason.
        for (int reads = 0; !counts.ended && reads < 1000; ++reads) e.streamRead(stream.handle(), proc);
    }
    e.streamClose(stream.handle(), proc);
    e.localDown(0, &word);
    e.freeProc(proc);
    return status;
}

// ----------------------------------------------------------------- limit

namespace {
// Read through a volatile so that the calls stay indirect.
VwPutCharFn volatile limitRoutine = &countChar;
}  // namespace

Limit::Limit(uint32_t largestTag) : buffer_(static_cast<uint8_t*>(std::malloc(largestTag ? largestTag : 1))) {
    std::memset(buffer_, 0, largestTag ? largestTag : 1);  // its pages are there before the first pass
}

Limit::~Limit() { std::free(buffer_); }

void Limit::run(const uint8_t* data, uint32_t size, uint32_t v2Bytes, uint32_t trailerBytes, uint64_t outputCalls) {
    MemoryStream stream(data, size);
    HostStream s = stream.handle();
    uint32_t got = 0;
    if (v2Bytes) s->Read(s, buffer_, v2Bytes, &got);
    if (trailerBytes) {
        s->Seek(s, SeekFromEnd, -int32_t(trailerBytes));
        s->Read(s, buffer_ + v2Bytes, trailerBytes, &got);
    }
    const VwPutCharFn routine = limitRoutine;
    for (uint64_t i = 0; i < outputCalls; ++i) routine(uint32_t(i), 0, 0);
}

}  // namespace bench
