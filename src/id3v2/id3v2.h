// The ID3v2 tag reader: tag header, extended header and the frame walk.
#pragma once

#include "core.h"

namespace id3 {

int16_t ID3ValidateFile(HostStream s, Id3Proc* p);
int16_t ID3ProcessV2Header(HostStream s, Id3Proc* p);
void ID3ProcessExtHeader(HostStream s, Id3Proc* p);

struct FrameHeader {
    uint32_t id;
    int32_t size;
};

// Answers 0 when the tag is finished, else the host's nonzero answer to the
// frame break. ranPastTag, when given, tells whether the last frame's body
// ran past the tag's end.
int16_t ID3ProcessFrames(HostStream s, Id3Proc* p, bool* ranPastTag = nullptr);
int16_t ID3GetFrame(HostStream s, FrameHeader* header, Id3Proc* p);
void ID3SkipFrame(HostStream s, int32_t length, Id3Proc* p);

// The frame header's length for a tag of this major version.
constexpr uint32_t frameHeaderLength(uint8_t versionMajor) { return versionMajor == 2 ? 6 : 10; }

}  // namespace id3
