// The ID3v2 tag reader: tag header, extended header and the frame walk.
#pragma once

#include "frames/frame_format.h"
#include "host/host_calls.h"
#include "input/tag_stream.h"
#include "tags/reading.h"

namespace id3 {

// What open finds of the file, in the instance and the tag stream: how the
// stream is read, the tag at the start, the tags at the end and the trailer.
int16_t ID3ValidateFile(TagStream& in, Id3Proc* p);
// The same for a restored position whose stream the instance does not hold
// as open left it (another file read since, or another stream object): found
// again by the same reads, so that it is what open found; the position stays.
void ID3FindAgainWhatOpenFound(TagStream& in, Id3Proc* p);
// Reads the tag header at stored position `at`, where the tag stream stands.
int16_t ID3ProcessV2Header(TagStream& in, Id3Proc* p, uint32_t at);
void ID3ProcessExtHeader(TagStream& in, Id3Proc* p);

// The tag header's flag: unsynchronised. In ID3v2.2 and 2.3 the whole tag
// after its header is then unsynchronised; in ID3v2.4 every frame body.
constexpr uint8_t kTagUnsynchronised = 0x80;
inline bool wholeTagResynchronised(const Id3Save& save) {
    return save.versionMajor < 4 && (save.tagFlags & kTagUnsynchronised);
}

// How a walk over a tag's frames ended.
enum class WalkEnd {
    TagDone,      // the stream stands at the tag's end
    RanPastTag,   // the same, but the last frame's body ran past the tag's end
    HostStopped,  // the host answered a frame break with nonzero; the position is saved
};

WalkEnd ID3ProcessFrames(TagStream& in, Id3Proc* p);

}  // namespace id3
