/*
 * Stands in for a filter's host: it serves the input bytes, counts what the filter sends back and
 * lends it memory blocks. Filter::load stores the entry points and must succeed before any run.
 * Each run then makes an instance, registers the counting routines, lets the filter pull from a
 * MemoryStream or FdStream, and tears the instance down. Limit drives the same streams and the
 * same character routine without the filter, so the two can be compared. The counters are plain
 * globals shared by all runs, so a caller takes differences around a run, and runs must not
 * overlap on several threads.
 */
#include "host.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

extern "C" {
// Slot memory is taken from these directly, past the program's own counting malloc, so host blocks
// do not show up among the heap allocations.
void* __libc_malloc(size_t size);
void __libc_free(void* block);
}

namespace bench {

// ---------------------------------------------------------------- streams

namespace {
// Nothing here resets these totals; a measurement is the difference of two snapshots.
StreamCounts streamCounters;
}  // namespace

StreamCounts& streamCounts() { return streamCounters; }

MemoryStream::MemoryStream(const uint8_t* data, uint32_t size)
    : table_{&Close, &Read, nullptr, &Seek, &Tell, nullptr, nullptr, nullptr, nullptr}, data_(data), size_(size) {}

int32_t MemoryStream::Close(HostStream) { return 0; }

int32_t MemoryStream::Read(HostStream s, void* buffer, uint32_t count, uint32_t* countRead) {
    MemoryStream* m = of(s);
    // A seek may leave the position beyond the end, where the unsigned subtraction would wrap, so
    // that case yields 0. With size 100, position 90 and count 20, 10 bytes are delivered.
    uint32_t available = m->position_ < m->size_ ? m->size_ - m->position_ : 0;
    uint32_t n = count < available ? count : available;
    if (n) std::memcpy(buffer, m->data_ + m->position_, n);
    m->position_ += n;
    *countRead = n;
    streamCounters.reads++;
    streamCounters.bytes += n;
    return 0;
}

int32_t MemoryStream::Seek(HostStream s, uint16_t origin, int32_t offset) {
    MemoryStream* m = of(s);
    streamCounters.seeks++;
    // The sum is made in 64 bits so that a negative offset or a large position cannot wrap: size
    // 100, origin end and offset -30 give 70.
    int64_t base = origin == SeekFromCurrent ? m->position_ : origin == SeekFromEnd ? m->size_ : 0;
    int64_t target = base + offset;
    // A refused seek leaves the position as it was. A target past the end is accepted, and the
    // next Read there delivers 0 bytes.
    if (target < 0 || target > int64_t(UINT32_MAX)) return -1;
    m->position_ = uint32_t(target);
    return 0;
}

int32_t MemoryStream::Tell(HostStream s, uint32_t* position) {
    streamCounters.tells++;
    *position = of(s)->position_;
    return 0;
}

FdStream::FdStream(int fd)
    : table_{&Close, &Read, nullptr, &Seek, &Tell, nullptr, nullptr, nullptr, nullptr}, fd_(fd) {}

// The descriptor stays open here because runFile closes it after the run; closing it in both
// places could hit a descriptor number already reused.
int32_t FdStream::Close(HostStream) { return 0; }

int32_t FdStream::Read(HostStream s, void* buffer, uint32_t count, uint32_t* countRead) {
    FdStream* f = of(s);
    uint32_t done = 0;
    int32_t status = 0;
    streamCounters.reads++;
    // read(2) may deliver less than asked, so the rest is requested until the count is met, the
    // file ends or an error other than an interruption occurs.
    while (done < count) {
        ssize_t got = ::read(f->fd_, static_cast<char*>(buffer) + done, count - done);
        if (got > 0)
            done += uint32_t(got);
        else if (got == 0)
            break;
        else if (errno != EINTR) {
            // Bytes that arrived before the error are still reported in countRead and added to the
            // totals.
            status = -1;
            break;
        }
    }
    *countRead = done;
    streamCounters.bytes += done;
    return status;
}

int32_t FdStream::Seek(HostStream s, uint16_t origin, int32_t offset) {
    streamCounters.seeks++;
    int whence = origin == SeekFromCurrent ? SEEK_CUR : origin == SeekFromEnd ? SEEK_END : SEEK_SET;
    return ::lseek(of(s)->fd_, off_t(offset), whence) < 0 ? -1 : 0;
}

int32_t FdStream::Tell(HostStream s, uint32_t* position) {
    streamCounters.tells++;
    off_t at = ::lseek(of(s)->fd_, 0, SEEK_CUR);
    if (at < 0) return -1;
    *position = uint32_t(at);
    return 0;
}

int openForReading(const char* path) {
    int fd;
    do {
        fd = ::open(path, O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        int why = S_ISDIR(info.st_mode) ? EISDIR : errno ? errno : EINVAL;
        ::close(fd);
        // close can change errno, so the reason is put back after it.
        errno = why;
        return -1;
    }
    return fd;
}

// ------------------------------------------------------- output routines

namespace {
OutputCounts counts;

void countSpecial(uint32_t, VwUserWord, VwUserWord) {
    counts.calls++;
    counts.chars++;
    // A special character adds a fixed 10 whatever its type, so the checksum does not tell one
    // type from another.
    counts.checksum += 10;
}
int16_t countBreak(uint32_t type, uint32_t, VwUserWord, VwUserWord) {
    counts.calls++;
    // This flag is what ends the read loop in Filter::run.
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

// The checksum is a plain sum modulo 2^32: it notices changed codes but not a changed order.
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
    // Capacity belongs to the memory and outlives a free; size is what the current block asked for
    // and is what the live total counts.
    uint32_t capacity = 0;
    uint32_t size = 0;
    int locks = 0;
    bool used = false;
};
constexpr int kSlots = 8;
Slot slots[kSlots];
BlockCounts blockCounts;

// Handle 0 never matches a slot, so it can mean "no block". A freed handle is also refused until
// its slot is handed out again.
Slot* slotOf(VwHandle handle) {
    return handle >= 1 && handle <= VwHandle(kSlots) && slots[handle - 1].used ? &slots[handle - 1] : nullptr;
}

}  // namespace

// The reference is writable so that a caller can set peakBytes back to liveBytes before measuring
// one file.
BlockCounts& blocks() { return blockCounts; }

}  // namespace bench

using bench::slotOf;
using bench::slots;

extern "C" {

// Picks the smallest free slot that is large enough: with free slots of 4096 and 65536 bytes, a
// request for 3000 takes the first. Reused memory is not cleared and still holds the previous
// block's bytes.
VwHandle SYSNativeAlloc(uint32_t size) {
    int best = -1;
    for (int i = 0; i < bench::kSlots; ++i) {
        if (slots[i].used) continue;
        if (slots[i].capacity >= size && (best < 0 || slots[i].capacity < slots[best].capacity)) best = i;
    }
    if (best < 0) {
        // No free slot is large enough, so the first free one gives up its memory for a new piece.
        // With all slots in use the answer is 0.
        for (int i = 0; i < bench::kSlots && best < 0; ++i)
            if (!slots[i].used) best = i;
        if (best < 0) return 0;
        __libc_free(slots[best].bytes);
        slots[best].bytes = static_cast<uint8_t*>(__libc_malloc(size ? size : 1));
        // Capacity falls to 0 when the allocation fails, so the slot never claims memory it lacks
        // and can be tried again later.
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

// Blocks stay where they are while in use, so nested locks return the same address.
void* SYSNativeLock(VwHandle handle) {
    bench::Slot* s = slotOf(handle);
    if (!s) return nullptr;
    s->locks++;
    return s->bytes;
}

void SYSNativeUnlock(VwHandle handle) {
    if (bench::Slot* s = slotOf(handle); s && s->locks > 0) s->locks--;
}

// Only the mark and the live total change; the memory waits for the next request. Freeing the same
// handle twice in a row does nothing the second time.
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
    filterloader::LoadedFilter loaded;
    if (!filterloader::loadFilter(path, 30, loaded, error)) {
        error = path + ": " + error;
        return false;
    }
    // Entries are replaced only on success, so a failed load leaves the earlier ones in place.
    entries_ = loaded.entries;
    return true;
}

int32_t Filter::run(const uint8_t* data, uint32_t size) const {
    MemoryStream stream(data, size);
    return run(stream.handle());
}

int32_t Filter::runFile(const char* path) const {
    int fd = openForReading(path);
    if (fd < 0) return -1001;
    FdStream stream(fd);
    int32_t status = run(stream.handle());
    ::close(fd);
    return status;
}

int32_t Filter::run(HostStream stream) const {
    const filterloader::EntryPoints& e = entries_;
    Id3Proc* proc = e.allocProc();
    if (!proc) return -1000;
    // The same word goes by address to localUp and later to localDown, so it has to live until the
    // teardown.
    uint32_t word = 0;
    e.localUp(0, &word, proc);
    // The casts drop the signatures, so the compiler cannot check that each routine matches its
    // number; a mismatch would only show when the filter calls it.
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

    HostFileInfo info;
    int32_t status = e.streamOpen(stream, 1707, 0, &info, proc);
    if (status == 0) {
        e.streamSection(stream, proc);
        // The flag is shared and still set from the previous file; without clearing it, the loop
        // below would not read at all.
        counts.ended = false;
        // PutBreak always answers 0, so one read should carry the file to its
        // end; a filter that needs more reads still gets them, within reason.
        for (int reads = 0; !counts.ended && reads < 1000; ++reads) e.streamRead(stream, proc);
    }
    // Teardown also runs after a failed open, so the instance is released on both paths.
    e.streamClose(stream, proc);
    e.localDown(0, &word);
    e.freeProc(proc);
    return status;
}

// ----------------------------------------------------------------- limit

namespace {
// Read through a volatile so that the calls stay indirect.
VwPutCharFn volatile limitRoutine = &countChar;
}  // namespace

// The buffer must hold the summed span lengths of the largest file, since run packs the spans one
// after another without checking the size.
Limit::Limit(uint64_t largestNeed) : buffer_(static_cast<uint8_t*>(std::malloc(largestNeed ? largestNeed : 1))) {
    std::memset(buffer_, 0, largestNeed ? largestNeed : 1);  // its pages are there before the first pass
}

Limit::~Limit() { std::free(buffer_); }

void Limit::run(HostStream s, const std::vector<Span>& needed, uint64_t outputCalls) {
    // Where a stream stands when the host hands it over is the host's affair:
    // the first run is sought like every other (a fresh descriptor would be
    // at 0, a stream the host has already looked into need not be).
    uint64_t at = UINT64_MAX, copied = 0;
    uint32_t got = 0;
    for (const Span& span : needed) {
        // Adjoining spans need no seek: offsets 0 and 10 with lengths 10 and 20 cost one Seek and
        // two Reads, and a span at 100 then costs a second Seek.
        if (span.offset != at) s->Seek(s, SeekFromStart, int32_t(span.offset));
        s->Read(s, buffer_ + copied, span.length, &got);
        copied += span.length;
        at = uint64_t(span.offset) + span.length;
    }
    // The volatile is read once, outside the loop, so each call costs the indirect jump but no
    // extra load of the pointer.
    const VwPutCharFn routine = limitRoutine;
    for (uint64_t i = 0; i < outputCalls; ++i) routine(uint32_t(i), 0, 0);
}

void Limit::run(const BenchFile& file, uint64_t outputCalls) {
    MemoryStream stream(file.bytes.data(), uint32_t(file.bytes.size()));
    run(stream.handle(), file.needed, outputCalls);
}

bool Limit::runFile(const char* path, const std::vector<Span>& needed, uint64_t outputCalls) {
    int fd = openForReading(path);
    if (fd < 0) return false;
    FdStream stream(fd);
    run(stream.handle(), needed, outputCalls);
    ::close(fd);
    return true;
}

}  // namespace bench
