// One frame of a known kind turned into output: the property opened as the
// kind numbers it, the body read as far as the layout reaches, the property
// closed. Every property of the filter, the trailer's included, is opened
// and closed by a PropertyTag.
#pragma once

#include "frames/kinds.h"
#include "input/tag_stream.h"

namespace id3 {

// BeginTag of a property for as long as it lives, EndTag after; a property
// that is not sent (the people list's loose text) sends neither.
class PropertyTag {
public:
    PropertyTag(const Id3Proc* p, int32_t tagId, uint32_t number, bool sent = true)
        : proc_(sent ? p : nullptr), tagId_(tagId), number_(number) {
        if (proc_) beginTag(proc_, TagTypeProperty, tagId_, &number_);
    }
    ~PropertyTag() {
        if (proc_) endTag(proc_, TagTypeProperty, tagId_);
    }
    PropertyTag(const PropertyTag&) = delete;
    PropertyTag& operator=(const PropertyTag&) = delete;

    // The property's name tag: opened with the property's tag id and number,
    // closed with the tag id -1.
    void beginName() const { beginTag(proc_, TagTypePropertyName, tagId_, &number_); }
    void endName() const { endTag(proc_, TagTypePropertyName, -1); }

private:
    const Id3Proc* proc_;
    int32_t tagId_;
    uint32_t number_;
};

// What a layout needs to know of the frame besides its body.
struct FrameContext {
    bool alias;      // the frame came in its ID3v2.2 spelling
    uint32_t name;   // the id a frame with no number of its own is named by
    uint8_t version;  // the tag's major version: how embedded frame headers read
};

// Called with the tag stream at the first byte of the body; leaves it just
// past the body.
void ID3RenderFrame(TagStream& in, const Kind& kind, const FrameContext& frame, uint32_t length, Id3Proc* p);
// The same for a compressed body of `compressed` stored bytes stated to
// inflate to `stated`: rendered as that body stored plainly, numbered here.
// False where the stream is damaged: the frame is then passed over unnumbered.
bool ID3RenderCompressedFrame(TagStream& in, const Kind& kind, const FrameContext& frame, uint32_t compressed,
                              uint32_t stated, Id3Proc* p);

}  // namespace id3
