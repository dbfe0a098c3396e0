// The body of one frame, held for one renderer call.
#pragma once

#include "host_calls.h"

namespace id3 {

// One frame body; positions are offsets from `bytes`, never read at or past `length`.
struct Body {
    const uint8_t* bytes;
    uint32_t length;
};

// The body read into workBuffer up to LargeFrameThreshold bytes, else into a
// locked host block. Bytes that the stream did not deliver read as 0.
class HeldBody {
public:
    // False when no host block could be had; the stream has then been moved
    // past the body and nothing is to be sent. With workBufferOnly the body
    // is held in workBuffer at most and the rest is passed over.
    bool read(HostStream s, int32_t length, Id3Proc* p, bool workBufferOnly = false);
    // Releases the block and leaves the stream just past the claimed body.
    void release(HostStream s);

    Body body{nullptr, 0};

private:
    VwHandle handle_ = 0;
    uint32_t beyondStream_ = 0;  // bytes the body claims past what is held
};

}  // namespace id3
