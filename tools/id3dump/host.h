// What id3dump supplies to the filter as its host: a HostStream over a file,
// movable memory and the global-option query (the last two are the exported
// SYSNative* and UTGetGlobalOption functions defined in host.cpp).
#pragma once

#include <cstdint>
#include <string>

#include "vs_abi.h"

namespace id3dump {

// A file opened for reading. The object begins with its VwStreamTable, so the
// HostStream handed to the filter is simply its address.
struct FileStream;

// Opens PATH for reading. On failure answers null and stores the errno value.
FileStream* openFileStream(const std::string& path, int* error);
// A stream over a descriptor that can be read at any offset (an Input's);
// FD stays the caller's, to close after the stream.
// PATH is the name the filter's relative opens start from.
FileStream* openFileStreamOn(int fd, const std::string& path, int* error);
// Closes the file (unless the filter already did) and frees the object.
void closeFileStream(FileStream* stream);
HostStream streamHandle(FileStream* stream);
// The first operating-system error a Read met on this stream, 0 if none.
int streamReadError(const FileStream* stream);

// One file to read, held open for the whole of its job: a regular file or a
// block device is read in place; anything that cannot seek (a pipe, a FIFO,
// a character device) is first read to its end and held in memory, so that
// both the tags at its start and the trailer at its end can be read. "-" is
// standard input, held once per run however often it is named.
struct Input {
    int fd = -1;  // readable at any offset with pread
    bool held = false;  // a copy in memory of a stream that cannot seek
};

// The most a stream that cannot seek may give before it is refused.
constexpr uint64_t MostHeldBytes = uint64_t(1) << 30;

// Opens PATH as an Input. On failure answers false and says why in ERROR
// (without the name): the system's text for the error, such as "Is a
// directory", or why a stream could not be held.
bool openInput(const std::string& path, Input& input, std::string& error);
void closeInput(Input& input);

// The text of an errno value; safe to call from several threads at once.
std::string errorText(int error);

// Per-thread memory behaviour and bookkeeping. Each thread that runs filter
// instances has its own, so runs on different threads never interfere.
void setFailLargeAlloc(bool fail);
// Blocks allocated on this thread and not yet freed.
uint32_t liveMemoryBlocks();

// Marks the calls made while it lives as made from inside VwAllocProc: the
// instance record itself is never refused.
class InstanceAllocScope {
public:
    InstanceAllocScope();
    ~InstanceAllocScope();
    InstanceAllocScope(const InstanceAllocScope&) = delete;
    InstanceAllocScope& operator=(const InstanceAllocScope&) = delete;
};

// What UTGetGlobalOption answers for the character buffer option.
constexpr uint32_t BufferOptionKilobytes = 2;

}  // namespace id3dump
