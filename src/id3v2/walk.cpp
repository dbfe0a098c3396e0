// The frame walk: one header at a time, its kind looked up, the frame
// numbered and rendered or passed over, then the frame break.
#include "id3v2/id3v2.h"
#include "render/property.h"

namespace id3 {

int16_t ID3GetFrame(HostStream s, FrameHeader* header, Id3Proc* p) {
    uint8_t raw[10];
    uint32_t want = frameHeaderLength(p->save.versionMajor);
    if (streamRead(s, raw, want) < want || raw[0] == 0) return StatusNoFrame;
    if (p->save.versionMajor == 2) {
        header->id = (uint32_t(raw[0]) << 16) | (uint32_t(raw[1]) << 8) | raw[2];
        header->size = int32_t((uint32_t(raw[3]) << 16) | (uint32_t(raw[4]) << 8) | raw[5]);
    } else {
        header->id = ID3ReadLongFromBuf(raw);
        header->size = int32_t(p->save.versionMajor == 3 ? ID3ReadLongFromBuf(raw + 4)
                                                         : ID3ReadSynchsafeInteger(raw + 4));
    }
    return header->size < 0 ? StatusNoFrame : 0;
}

void ID3SkipFrame(HostStream s, int32_t length) { streamSeek(s, SeekFromCurrent, length); }

WalkEnd ID3ProcessFrames(HostStream s, Id3Proc* p) {
    Id3Save& save = p->save;
    save.framePos = streamTell(s);
    const uint32_t headerLength = frameHeaderLength(save.versionMajor);
    while (save.framePos < save.tagEnd) {
        FrameHeader header;
        if (ID3GetFrame(s, &header, p) != 0) break;
        save.framePos += uint32_t(header.size) + headerLength;
        if (int32_t(save.framePos) < 0) break;  // the frame would end past 2^31: not rendered
        bool alias = false;
        if (const Kind* kind = findKind(header.id, &alias)) {
            ++save.frameIndex;  // only rendered frames use up a number
            ID3RenderFrame(s, *kind, alias, header.size, p);
        } else {
            ID3SkipFrame(s, header.size);
        }
        if (putBreak(p, BreakFrame) != 0) {
            save.framePos = streamTell(s);
            return WalkEnd::HostStopped;
        }
    }
    // A last frame that ended past the tag has read what lies at tagEnd as
    // its own body; a tag header found there would be read twice over.
    const bool ranPastTag = save.framePos > save.tagEnd && int32_t(save.framePos) >= 0;
    streamSeek(s, SeekFromStart, int32_t(save.tagEnd));
    save.framePos = streamTell(s);
    return ranPastTag ? WalkEnd::RanPastTag : WalkEnd::TagDone;
}

}  // namespace id3
