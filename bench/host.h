// The benchmark's host: a lean in-memory stream, a stream over a file
// descriptor as id3dump's host has it, output routines that only count,
// movable memory that counts blocks, and the filter loaded as the tests load
// it (tools/filter_loader) and driven through its routine table, one
// instance per file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "filter_loader.h"
#include "vs_abi.h"
#include "workloads.h"

namespace bench {

// What the streams of either kind were asked to do, summed over all of them.
struct StreamCounts {
    uint64_t reads = 0;  // Read calls
    uint64_t bytes = 0;  // bytes those calls delivered
    uint64_t seeks = 0;  // Seek calls
    uint64_t tells = 0;  // Tell calls
};
StreamCounts& streamCounts();

// A HostStream over bytes held in memory; Read copies, Seek and Tell move.
class MemoryStream {
public:
    MemoryStream(const uint8_t* data, uint32_t size);
    HostStream handle() { return &table_; }

private:
    VwStreamTable table_;  // first: a HostStream is its address
    const uint8_t* data_;
    uint32_t size_;
    uint32_t position_ = 0;

    static MemoryStream* of(HostStream s) { return reinterpret_cast<MemoryStream*>(s); }
    static int32_t Close(HostStream);
    static int32_t Read(HostStream s, void* buffer, uint32_t count, uint32_t* countRead);
    static int32_t Seek(HostStream s, uint16_t origin, int32_t offset);
    static int32_t Tell(HostStream s, uint32_t* position);
};

// A HostStream over an open file descriptor, the way id3dump's host reads a
// file: Read is read(2) until the count is met or the file ends, Seek and
// Tell are lseek(2). The descriptor stays the caller's.
class FdStream {
public:
    explicit FdStream(int fd);
    HostStream handle() { return &table_; }

private:
    VwStreamTable table_;  // first: a HostStream is its address
    int fd_;

    static FdStream* of(HostStream s) { return reinterpret_cast<FdStream*>(s); }
    static int32_t Close(HostStream);
    static int32_t Read(HostStream s, void* buffer, uint32_t count, uint32_t* countRead);
    static int32_t Seek(HostStream s, uint16_t origin, int32_t offset);
    static int32_t Tell(HostStream s, uint32_t* position);
};

// Opens a file for reading as id3dump does (open, then fstat to turn away
// what is not a regular file); -1 with errno set when it cannot.
int openForReading(const char* path);

// What the output routines saw.
struct OutputCounts {
    uint64_t calls = 0;  // every output routine call
    uint64_t chars = 0;  // PutChar and PutSpecialChar
    uint32_t checksum = 0;
    bool ended = false;  // PutBreak with BreakEnd
};
OutputCounts& output();

// The character routine, also the target of the limit's indirect calls.
void countChar(uint32_t code, VwUserWord user1, VwUserWord user2);

// Host blocks handed out by SYSNativeAlloc. The host keeps freed blocks for
// reuse, as a host engine's own allocator would, so the filter's time holds
// its own work and not the C library's page faults.
struct BlockCounts {
    uint64_t allocations = 0;  // SYSNativeAlloc calls answered with a block
    uint64_t bytes = 0;        // bytes asked for by them
    uint64_t liveBytes = 0, peakBytes = 0;
};
BlockCounts& blocks();

// The filter, loaded once.
class Filter {
public:
    // Loads the library; on failure, answers false with a one-line reason.
    bool load(const std::string& path, std::string& error);

    // One file through the whole protocol, as a host drives it: VwAllocProc,
    // VwLocalUp, the routines and user words, open, section start, reads up
    // to the end break, close, VwLocalDown, VwFreeProc. Answers the status of
    // VwStreamOpen (-1000 when no instance record could be had).
    int32_t run(HostStream stream) const;
    int32_t run(const uint8_t* data, uint32_t size) const;  // from memory
    // The same over the file at path, opened, read through an FdStream and
    // closed; -1001 (errno set) when it cannot be opened.
    int32_t runFile(const char* path) const;

private:
    filterloader::EntryPoints entries_;
};

// The least the host protocol allows for a file: its stream asked for the
// bytes the output needs and no others (BenchFile::needed: one Seek to each
// run of them, one Read of the run), and one indirect call per output call
// the filter makes on the file.
class Limit {
public:
    explicit Limit(uint64_t largestNeed);
    ~Limit();
    Limit(const Limit&) = delete;
    Limit& operator=(const Limit&) = delete;
    void run(HostStream stream, const std::vector<Span>& needed, uint64_t outputCalls);
    void run(const BenchFile& file, uint64_t outputCalls);  // from memory
    // From the file at path; false (errno set) when it cannot be opened.
    bool runFile(const char* path, const std::vector<Span>& needed, uint64_t outputCalls);

private:
    uint8_t* buffer_;
};

}  // namespace bench
