// The ID3v2 tag reader: tag header, extended header and the frame walk.
#pragma once

#include "host_calls.h"

namespace id3 {

int16_t ID3ValidateFile(HostStream s, Id3Proc* p);
int16_t ID3ProcessV2Header(HostStream s, Id3Proc* p);
void ID3ProcessExtHeader(HostStream s, Id3Proc* p);

struct FrameHeader {
    uint32_t id;
    int32_t size;
};

// How a walk over a tag's frames ended.
enum class WalkEnd {
    TagDone,      // the stream stands at the tag's end
    RanPastTag,   // the same, but the last frame's body ran past the tag's end
    HostStopped,  // the host answered a frame break with nonzero; the position is saved
};

WalkEnd ID3ProcessFrames(HostStream s, Id3Proc* p);
int16_t ID3GetFrame(HostStream s, FrameHeader* header, Id3Proc* p);
void ID3SkipFrame(HostStream s, int32_t length);

// The frame header's length for a tag of this major version.
constexpr uint32_t frameHeaderLength(uint8_t versionMajor) { return versionMajor == 2 ? 6 : 10; }

}  // namespace id3
