#include "host.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

namespace id3dump {

// ------------------------------------------------------------------ stream

// Every stream reads with pread at a position of its own, so that several
// streams (a reopened instance, the tool's own look at the tags) can share
// one input without moving each other.
struct FileStream {
    VwStreamTable table;  // first: a HostStream is the address of this table
    int fd = -1;
    int64_t position = 0;
    std::string path;
    bool openedByFilter = false;  // made by the Open operation; its Close frees it
    bool ownsFd = true;           // false: FD is an Input's, which closes it
    int readError = 0;
};

namespace {

FileStream* of(HostStream stream) { return reinterpret_cast<FileStream*>(stream); }

int32_t streamClose(HostStream stream);
int32_t streamRead(HostStream stream, void* buffer, uint32_t count, uint32_t* countRead);
int32_t streamSeek(HostStream stream, uint16_t origin, int32_t offset);
int32_t streamTell(HostStream stream, uint32_t* position);
int32_t streamGetInfo(HostStream stream, uint32_t query, uint32_t zero);
int32_t streamOpen(HostStream* opened, uint32_t openType, const void* openSpec, uint32_t one);
int32_t streamSeek64(HostStream stream, uint16_t origin, uint32_t offsetLow, int32_t offsetHigh);
int32_t streamTell64(HostStream stream, int64_t* position);

int openForReading(const std::string& path) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

FileStream* streamOver(int fd, const std::string& path) {
    auto* stream = new FileStream;
    stream->table = VwStreamTable{&streamClose,   &streamRead, nullptr,       &streamSeek,  &streamTell,
                                  &streamGetInfo, &streamOpen, &streamSeek64, &streamTell64};
    stream->fd = fd;
    stream->path = path;
    return stream;
}

FileStream* makeStream(const std::string& path, int* error) {
    int fd = openForReading(path);
    if (fd < 0) {
        *error = errno;
        return nullptr;
    }
    // A directory opens fine but cannot be read; say so now rather than as a
    // failed read in the middle of the protocol.
    struct stat info;
    if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        *error = S_ISDIR(info.st_mode) ? EISDIR : errno;
        ::close(fd);
        return nullptr;
    }
    return streamOver(fd, path);
}

int32_t streamClose(HostStream stream) {
    FileStream* file = of(stream);
    if (file->fd >= 0 && file->ownsFd) ::close(file->fd);
    file->fd = -1;
    if (file->openedByFilter) delete file;
    return 0;
}

int32_t streamRead(HostStream stream, void* buffer, uint32_t count, uint32_t* countRead) {
    FileStream* file = of(stream);
    uint32_t done = 0;
    int32_t status = 0;
    if (file->fd < 0) status = -1;
    // pread may deliver less than asked before the end; keep going until the
    // count is met or the file ends.
    while (status == 0 && done < count) {
        size_t chunk = count - done;
        if (chunk > (1u << 30)) chunk = 1u << 30;
        ssize_t got = ::pread(file->fd, static_cast<char*>(buffer) + done, chunk,
                              static_cast<off_t>(file->position + done));
        if (got > 0) {
            done += static_cast<uint32_t>(got);
        } else if (got == 0) {
            break;
        } else if (errno != EINTR) {
            if (file->readError == 0) file->readError = errno;
            status = -1;
        }
    }
    file->position += done;
    if (countRead) *countRead = done;
    return status;
}

int32_t seekTo(FileStream* file, uint16_t origin, int64_t offset) {
    if (file->fd < 0) return -1;
    int64_t base;
    switch (origin) {
        case SeekFromStart: base = 0; break;
        case SeekFromCurrent: base = file->position; break;
        case SeekFromEnd: {
            struct stat info;
            if (::fstat(file->fd, &info) != 0) return -1;
            base = static_cast<int64_t>(info.st_size);
            break;
        }
        default: return -1;
    }
    // As lseek: any place from the start on, past the end included.
    if ((offset < 0 && base + offset < 0) || (offset > 0 && base > INT64_MAX - offset)) return -1;
    file->position = base + offset;
    return 0;
}

int32_t streamSeek(HostStream stream, uint16_t origin, int32_t offset) { return seekTo(of(stream), origin, offset); }

int32_t streamSeek64(HostStream stream, uint16_t origin, uint32_t offsetLow, int32_t offsetHigh) {
    uint64_t bits = (static_cast<uint64_t>(static_cast<uint32_t>(offsetHigh)) << 32) | offsetLow;
    return seekTo(of(stream), origin, static_cast<int64_t>(bits));
}

int64_t positionOf(FileStream* file) { return file->fd < 0 ? -1 : file->position; }

int32_t streamTell(HostStream stream, uint32_t* position) {
    int64_t at = positionOf(of(stream));
    if (at < 0 || !position) return -1;
    *position = static_cast<uint32_t>(at);
    // Beyond 4 GiB the 32-bit answer is only the low word; the status says so.
    return at > static_cast<int64_t>(UINT32_MAX) ? -1 : 0;
}

int32_t streamTell64(HostStream stream, int64_t* position) {
    int64_t at = positionOf(of(stream));
    if (at < 0 || !position) return -1;
    *position = at;
    return 0;
}

int32_t streamGetInfo(HostStream, uint32_t query, uint32_t) { return query == Query64BitSeek ? 0 : -1; }

std::string directoryOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

int32_t streamOpen(HostStream* opened, uint32_t openType, const void* openSpec, uint32_t) {
    if (!opened || !openSpec) return -1;
    std::string path;
    if (openType == OpenByName) {
        path = static_cast<const char*>(openSpec);
    } else if (openType == OpenRelative) {
        auto* record = static_cast<const RelativeOpenRecord*>(openSpec);
        if (!record->reference) return -1;
        // The name field need not be terminated by a careless caller; never
        // read past its 280 bytes.
        size_t length = strnlen(record->name, VW_RELATIVE_NAME_SIZE);
        if (length == VW_RELATIVE_NAME_SIZE) return -1;
        std::string name(record->name, length);
        path = name[0] == '/' ? name : directoryOf(of(record->reference)->path) + "/" + name;
    } else {
        return -1;
    }
    if (path.empty()) return -1;
    int error = 0;
    FileStream* file = makeStream(path, &error);
    if (!file) return -1;
    file->openedByFilter = true;
    *opened = &file->table;
    return 0;
}

// ------------------------------------------------------------------ inputs

// Reads FROM to its end into a descriptor in memory. Answers it, or -1 with
// the reason in ERROR.
int holdInMemory(int from, std::string& error) {
    int held = ::memfd_create("id3dump-input", MFD_CLOEXEC);
    if (held < 0) {
        error = "cannot hold the stream in memory: " + errorText(errno);
        return -1;
    }
    static constexpr size_t kChunk = 1 << 16;
    std::unique_ptr<char[]> buffer(new char[kChunk]);
    uint64_t total = 0;
    for (;;) {
        ssize_t got = ::read(from, buffer.get(), kChunk);
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
            error = errorText(errno);
            break;
        }
        total += static_cast<uint64_t>(got);
        if (total > MostHeldBytes) {
            error = "a stream that cannot seek is held in memory, and this one is longer than " +
                    std::to_string(MostHeldBytes >> 20) + " MiB; save it to a file and name that";
            break;
        }
        for (ssize_t put = 0; put < got;) {
            ssize_t wrote = ::write(held, buffer.get() + put, static_cast<size_t>(got - put));
            if (wrote < 0 && errno == EINTR) continue;
            if (wrote <= 0) {
                error = "cannot hold the stream in memory: " + errorText(wrote < 0 ? errno : ENOSPC);
                break;
            }
            put += wrote;
        }
        if (!error.empty()) break;
    }
    if (!error.empty()) {
        ::close(held);
        return -1;
    }
    return held;
}

// Makes FD (which this takes over) readable at any offset: kept when it
// can seek, else replaced by its content held in memory.
bool makeSeekable(int fd, Input& input, std::string& error) {
    struct stat info;
    if (::fstat(fd, &info) != 0) {
        error = errorText(errno);
        ::close(fd);
        return false;
    }
    if (S_ISDIR(info.st_mode)) {
        error = errorText(EISDIR);
        ::close(fd);
        return false;
    }
    if (S_ISREG(info.st_mode) || S_ISBLK(info.st_mode)) {
        input.fd = fd;
        input.held = false;
        return true;
    }
    int held = holdInMemory(fd, error);
    ::close(fd);
    if (held < 0) return false;
    input.fd = held;
    input.held = true;
    return true;
}

// Standard input, settled once for the whole run.
struct StandardInput {
    std::mutex mutex;
    bool settled = false;
    Input input;
    std::string error;
};
StandardInput standardInput;

}  // namespace

bool openInput(const std::string& path, Input& input, std::string& error) {
    input = Input{};
    error.clear();
    if (path == "-") {
        std::lock_guard<std::mutex> lock(standardInput.mutex);
        if (!standardInput.settled) {
            standardInput.settled = true;
            int fd = ::fcntl(0, F_DUPFD_CLOEXEC, 3);
            if (fd < 0)
                standardInput.error = errorText(errno);
            else
                makeSeekable(fd, standardInput.input, standardInput.error);
        }
        if (!standardInput.error.empty()) {
            error = standardInput.error;
            return false;
        }
        // Each job holds a descriptor of its own, so that closing it leaves
        // the held copy for the next "-".
        input.fd = ::fcntl(standardInput.input.fd, F_DUPFD_CLOEXEC, 3);
        input.held = standardInput.input.held;
        if (input.fd < 0) {
            error = errorText(errno);
            return false;
        }
        return true;
    }
    int fd = openForReading(path);
    if (fd < 0) {
        error = errorText(errno);
        return false;
    }
    return makeSeekable(fd, input, error);
}

void closeInput(Input& input) {
    if (input.fd >= 0) ::close(input.fd);
    input = Input{};
}

FileStream* openFileStream(const std::string& path, int* error) { return makeStream(path, error); }

FileStream* openFileStreamOn(int fd, const std::string& path, int* error) {
    if (fd < 0) {
        *error = EBADF;
        return nullptr;
    }
    FileStream* stream = streamOver(fd, path);
    stream->ownsFd = false;
    return stream;
}

void closeFileStream(FileStream* stream) {
    if (!stream) return;
    if (stream->fd >= 0 && stream->ownsFd) ::close(stream->fd);
    delete stream;
}

HostStream streamHandle(FileStream* stream) { return &stream->table; }

int streamReadError(const FileStream* stream) { return stream->readError; }

std::string errorText(int error) {
    char buffer[256];
    // The GNU strerror_r answers a pointer that need not be into BUFFER.
    return ::strerror_r(error, buffer, sizeof buffer);
}

// ------------------------------------------------------------------ memory

namespace {

// A handle is the address of a malloc'd block that starts with this header.
struct BlockHeader {
    uint32_t magic;
    uint32_t size;
    int32_t locks;
    uint32_t reserved;  // keeps the payload 16-byte aligned on both widths
};
static_assert(sizeof(BlockHeader) == 16, "the payload follows a 16-byte header");
constexpr uint32_t kBlockMagic = 0x49443344;  // "ID3D"

struct ThreadMemory {
    bool failLargeAlloc = false;
    int insideInstanceAlloc = 0;
    uint32_t liveBlocks = 0;
};
thread_local ThreadMemory threadMemory;

BlockHeader* headerOf(VwHandle handle) {
    auto* header = reinterpret_cast<BlockHeader*>(handle);
    return header && header->magic == kBlockMagic ? header : nullptr;
}

}  // namespace

void setFailLargeAlloc(bool fail) { threadMemory.failLargeAlloc = fail; }
uint32_t liveMemoryBlocks() { return threadMemory.liveBlocks; }
InstanceAllocScope::InstanceAllocScope() { threadMemory.insideInstanceAlloc++; }
InstanceAllocScope::~InstanceAllocScope() { threadMemory.insideInstanceAlloc--; }

}  // namespace id3dump

using id3dump::BlockHeader;
using id3dump::threadMemory;

extern "C" {

VwHandle SYSNativeAlloc(uint32_t size) {
    if (threadMemory.failLargeAlloc && threadMemory.insideInstanceAlloc == 0) return 0;
    if (size > SIZE_MAX - sizeof(BlockHeader)) return 0;
    auto* header = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + size));
    if (!header) return 0;
    *header = BlockHeader{id3dump::kBlockMagic, size, 0, 0};
    threadMemory.liveBlocks++;
    return reinterpret_cast<VwHandle>(header);
}

void* SYSNativeLock(VwHandle handle) {
    BlockHeader* header = id3dump::headerOf(handle);
    if (!header) return nullptr;
    header->locks++;
    return header + 1;
}

void SYSNativeUnlock(VwHandle handle) {
    BlockHeader* header = id3dump::headerOf(handle);
    if (header && header->locks > 0) header->locks--;
}

void SYSNativeFree(VwHandle handle) {
    BlockHeader* header = id3dump::headerOf(handle);
    if (!header) return;
    header->magic = 0;
    std::free(header);
    threadMemory.liveBlocks--;
}

// The character buffer's size, and field marks: id3dump takes a property's
// fields and values apart where the filter marks them.
int32_t UTGetGlobalOption(uint32_t option, void* value, uint32_t* size) {
    if ((option != CharBufferOption && option != FieldMarksOption) || !value || !size || *size < sizeof(uint32_t))
        return -1;
    const uint32_t answer = option == FieldMarksOption ? FieldMarksAsked : id3dump::BufferOptionKilobytes;
    std::memcpy(value, &answer, sizeof answer);
    *size = sizeof answer;
    return 0;
}

}  // extern "C"
