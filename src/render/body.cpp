#include "render/body.h"

#include <string.h>

namespace id3 {

namespace {

// Reads `want` bytes into `into`; what the stream did not give reads as 0
// (workBuffer still holds earlier frames). A read that delivered fewer bytes
// than asked can leave the stream inside the body, and the frame walk reads
// the next header where the renderer leaves the stream, so the stream is
// moved on to where the asked bytes end.
void readFilled(HostStream s, uint8_t* into, uint32_t want) {
    const uint32_t got = streamRead(s, into, want);
    if (got < want) {
        memset(into + got, 0, want - got);
        streamSeek(s, SeekFromCurrent, int32_t(want - got));
    }
}

}  // namespace

bool HeldBody::read(HostStream s, int32_t length, Id3Proc* p, bool workBufferOnly) {
    const uint32_t want = uint32_t(length);
    if (workBufferOnly && want > VW_WORK_BUFFER_SIZE) {
        readFilled(s, p->workBuffer, VW_WORK_BUFFER_SIZE);
        streamSeek(s, SeekFromCurrent, int32_t(want - VW_WORK_BUFFER_SIZE));
        body = {p->workBuffer, VW_WORK_BUFFER_SIZE};
        return true;
    }
    if (want <= LargeFrameThreshold || workBufferOnly) {
        readFilled(s, p->workBuffer, want);
        body = {p->workBuffer, want};
        return true;
    }

    // A large claimed body is held only as far as the stream holds it, so a
    // few bytes of file cannot make the filter take and send megabytes.
    const uint32_t start = streamTell(s);
    streamSeek(s, SeekFromEnd, 0);
    const uint32_t streamEnd = streamTell(s);
    streamSeek(s, SeekFromStart, int32_t(start));
    uint32_t held = want;
    if (streamEnd < start + want) {
        held = streamEnd > start ? streamEnd - start : 0;
        beyondStream_ = want - held;
    }
    if (held == 0) {
        body = {p->workBuffer, 0};
        return true;
    }

    handle_ = SYSNativeAlloc(held);
    uint8_t* block = handle_ ? static_cast<uint8_t*>(SYSNativeLock(handle_)) : nullptr;
    if (block == nullptr) {
        if (handle_) SYSNativeFree(handle_);
        handle_ = 0;
        beyondStream_ = 0;
        streamSeek(s, SeekFromCurrent, length);
        return false;
    }
    readFilled(s, block, held);
    body = {block, held};
    return true;
}

void HeldBody::release(HostStream s) {
    if (handle_ != 0) {
        SYSNativeUnlock(handle_);
        SYSNativeFree(handle_);
        handle_ = 0;
    }
    // The stream stands just past the bytes held; the rest of the claim is passed over.
    if (beyondStream_) streamSeek(s, SeekFromCurrent, int32_t(beyondStream_));
}

}  // namespace id3
