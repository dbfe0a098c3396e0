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
// Closes the file (unless the filter already did) and frees the object.
void closeFileStream(FileStream* stream);
HostStream streamHandle(FileStream* stream);
// The first operating-system error a Read met on this stream, 0 if none.
int streamReadError(const FileStream* stream);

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
