// Block and character I/O over the host stream.
//
// Positions are added and subtracted in unsigned arithmetic and converted back,
// so that any offset a caller passes wraps instead of overflowing.
#include "input/bufio.h"

#include <stdlib.h>
#include <string.h>

namespace {

bool offers64BitSeek(HostStream stream) { return stream->GetInfo(stream, Query64BitSeek, 0) == 0; }

uint32_t low32(int64_t value) { return static_cast<uint32_t>(static_cast<uint64_t>(value)); }
int32_t high32(int64_t value) { return static_cast<int32_t>(static_cast<uint64_t>(value) >> 32); }

int64_t addWrapping(int64_t a, uint64_t b) { return static_cast<int64_t>(static_cast<uint64_t>(a) + b); }

// Bytes of the window already taken; 1 in the end state, where the end marker
// counts as a taken character.
uint32_t takenBytes(const CharReader* reader) {
    return static_cast<uint32_t>(reader->filled) - static_cast<uint32_t>(reader->left);
}

// The buffer size in bytes from CharBufferOption. A zero size, or one whose
// byte count does not fit bufferSize, would leave the reader with a buffer it
// cannot use or one smaller than it reads into, so those fall back to the
// default like an option that cannot be read.
int32_t charBufferBytes() {
    uint8_t value[16] = {};
    uint32_t size = sizeof value;
    uint32_t kilobytes = VW_CHAR_BUFFER_DEFAULT_KB;
    if (UTGetGlobalOption(CharBufferOption, value, &size) == 0) {
        uint32_t asked;
        memcpy(&asked, value, sizeof asked);
        if (asked >= 1 && asked <= VW_CHAR_BUFFER_MAX_KB) kilobytes = asked;
    }
    return static_cast<int32_t>(kilobytes * 1024u);
}

// Points the reader at `target` when the window holds it; no stream call.
bool seekInsideWindow(CharReader* reader, int64_t target) {
    if (target < reader->windowStart) return false;
    uint64_t offset = static_cast<uint64_t>(target) - static_cast<uint64_t>(reader->windowStart);
    if (offset >= static_cast<uint64_t>(static_cast<uint32_t>(reader->filled))) return false;
    reader->left = reader->filled - static_cast<int32_t>(offset);
    reader->next = reader->buffer + offset;
    return true;
}

void emptyWindowAt(CharReader* reader, int64_t target) {
    reader->filled = 0;
    reader->left = 0;
    reader->windowStart = target;
}

}  // namespace

extern "C" {

// ------------------------------------------------------------ block operations

int32_t VwBlockRead(HostStream stream, void* buffer, uint16_t count, uint16_t* countRead) {
    uint32_t read = 0;
    int32_t status = stream->Read(stream, buffer, count, &read);
    *countRead = static_cast<uint16_t>(read);
    return status == 0 ? 0 : -1;
}

int32_t VwLargeBlockRead(HostStream stream, void* buffer, int32_t count, int32_t* countRead) {
    uint32_t read = 0;
    int32_t status = stream->Read(stream, buffer, static_cast<uint32_t>(count), &read);
    *countRead = static_cast<int32_t>(read);
    return status == 0 ? 0 : -1;
}

int32_t VwBlockSeek(HostStream stream, int32_t offset, uint16_t origin) {
    return stream->Seek(stream, origin, offset) == 0 ? 0 : -1;
}

int32_t VwBlockTell(HostStream stream) {
    uint32_t position = 0;
    if (stream->Tell(stream, &position) != 0) return -1;
    return static_cast<int32_t>(position);
}

int32_t VwBlockSeek64(HostStream stream, int64_t offset, uint16_t origin) {
    int32_t status = offers64BitSeek(stream)
                         ? stream->Seek64(stream, origin, low32(offset), high32(offset))
                         : stream->Seek(stream, origin, static_cast<int32_t>(low32(offset)));
    return status == 0 ? 0 : -1;
}

int64_t VwBlockTell64(HostStream stream) {
    if (offers64BitSeek(stream)) {
        int64_t position = 0;
        if (stream->Tell64(stream, &position) != 0) return -1;
        return position;
    }
    uint32_t position = 0;
    if (stream->Tell(stream, &position) != 0) return -1;
    return static_cast<int64_t>(position);
}

int32_t VwBlockClose(HostStream stream) {
    stream->Close(stream);
    return 0;
}

HostStream VwBlockOpen(HostStream reference, const char* name) {
    if (name[0] == '\0') return VW_NO_STREAM;

    VwStreamOpenFn open = reference->Open;
    HostStream opened = nullptr;
    if (open(&opened, OpenByName, name, 1) == 0) return opened;

    // The companion may sit beside the reference file under its bare name.
    const char* baseName = name;
    for (const char* c = name; *c != '\0'; ++c) {
        if (*c == '/' || *c == ':' || *c == '\\') baseName = c + 1;
    }
    size_t length = strlen(baseName);
    if (length >= VW_RELATIVE_NAME_SIZE) return VW_NO_STREAM;  // no room for it and its terminator

    RelativeOpenRecord record;
    memset(&record, 0, sizeof record);
    record.reference = reference;
    memcpy(record.name, baseName, length);
    opened = nullptr;
    if (open(&opened, OpenRelative, &record, 1) == 0) return opened;
    return VW_NO_STREAM;
}

// ------------------------------------------------------------ character reader

CharReader* VwBlockToChar(HostStream stream) {
    int32_t bufferSize = charBufferBytes();
    CharReader* reader = static_cast<CharReader*>(malloc(sizeof(CharReader)));
    if (reader == nullptr) return nullptr;
    uint8_t* buffer = static_cast<uint8_t*>(malloc(static_cast<size_t>(bufferSize)));
    if (buffer == nullptr) {
        free(reader);
        return nullptr;
    }
    reader->left = 0;
    reader->filled = 0;
    reader->windowStart = 0;  // the first refill seeks the stream to 0, wherever it stands
    reader->next = buffer;
    reader->stream = stream;
    reader->buffer = buffer;
    reader->bufferSize = bufferSize;
    return reader;
}

HostStream VwCharToBlock(CharReader* reader) {
    HostStream stream = reader->stream;
    free(reader->buffer);
    free(reader);
    return stream;
}

CharReader* VwCharBlockOpen(CharReader* reader, const char* name, uint16_t /*unused*/) {
    HostStream opened = VwBlockOpen(reader->stream, name);
    if (opened == VW_NO_STREAM) return VW_NO_READER;
    CharReader* companion = VwBlockToChar(opened);
    if (companion == nullptr) {
        opened->Close(opened);
        return VW_NO_READER;
    }
    return companion;
}

int32_t VwCharBlockClose(CharReader* reader) {
    VwBlockClose(VwCharToBlock(reader));
    return 0;
}

int32_t vxfilbuf(CharReader* reader) {
    HostStream stream = reader->stream;
    reader->windowStart = addWrapping(reader->windowStart, static_cast<uint32_t>(reader->filled));

    // Someone may have moved the stream since the last window was read.
    if (offers64BitSeek(stream)) {
        int64_t position = 0;
        stream->Tell64(stream, &position);
        if (position != reader->windowStart)
            stream->Seek64(stream, SeekFromStart, low32(reader->windowStart), high32(reader->windowStart));
    } else {
        uint32_t position = 0;
        stream->Tell(stream, &position);
        if (static_cast<int64_t>(position) != reader->windowStart)
            stream->Seek(stream, SeekFromStart, static_cast<int32_t>(low32(reader->windowStart)));
    }

    uint32_t read = 0;
    int32_t status = stream->Read(stream, reader->buffer, static_cast<uint32_t>(reader->bufferSize), &read);
    // A count above what was asked is the host's fault; the buffer holds no more.
    if (read > static_cast<uint32_t>(reader->bufferSize)) read = static_cast<uint32_t>(reader->bufferSize);
    reader->filled = status == 0 ? static_cast<int32_t>(read) : 0;
    reader->next = reader->buffer + 1;
    if (reader->filled > 0) {
        reader->left = reader->filled - 1;
        return reader->buffer[0];
    }
    reader->left = -1;
    return -1;
}

uint32_t VwCharTell(CharReader* reader) { return low32(reader->windowStart) + takenBytes(reader); }

int64_t VwCharTell64(CharReader* reader) { return addWrapping(reader->windowStart, takenBytes(reader)); }

int32_t VwCharSeek(CharReader* reader, int32_t offset, uint16_t origin) {
    HostStream stream = reader->stream;
    uint32_t target;
    if (origin == SeekFromCurrent) {
        target = static_cast<uint32_t>(offset) + VwCharTell(reader);
    } else if (origin == SeekFromEnd) {
        uint32_t position = 0;
        if (stream->Seek(stream, SeekFromEnd, offset) != 0) return -1;
        if (stream->Tell(stream, &position) != 0) return -1;
        target = position;
    } else {
        target = static_cast<uint32_t>(offset);
    }

    // 32-bit positions are unsigned throughout, so the window recorded for a
    // target of 2^31 or more agrees with what Tell answers at the next refill.
    int64_t wideTarget = static_cast<int64_t>(target);
    if (seekInsideWindow(reader, wideTarget)) return 0;
    emptyWindowAt(reader, wideTarget);
    return stream->Seek(stream, SeekFromStart, static_cast<int32_t>(target)) == 0 ? 0 : -1;
}

int32_t VwCharSeek64(CharReader* reader, int64_t offset, uint16_t origin) {
    HostStream stream = reader->stream;
    if (!offers64BitSeek(stream)) return VwCharSeek(reader, static_cast<int32_t>(low32(offset)), origin);

    int64_t target;
    if (origin == SeekFromCurrent) {
        target = addWrapping(VwCharTell64(reader), static_cast<uint64_t>(offset));
    } else if (origin == SeekFromEnd) {
        int64_t position = 0;
        if (stream->Seek64(stream, SeekFromEnd, low32(offset), high32(offset)) != 0) return -1;
        if (stream->Tell64(stream, &position) != 0) return -1;
        target = position;
    } else {
        target = offset;
    }

    if (seekInsideWindow(reader, target)) return 0;
    emptyWindowAt(reader, target);
    return stream->Seek64(stream, SeekFromStart, low32(target), high32(target)) == 0 ? 0 : -1;
}

}  // extern "C"
