#include "render/property.h"

#include "render/interpret.h"

namespace id3 {

namespace {

// How a frame of this kind at this place is numbered.
struct PropertyNumber {
    int32_t tagId;
    uint32_t number;
    bool sent;
};
PropertyNumber numberingOf(const Kind& kind, int32_t place) {
    // A frame numbered by place takes 500 + its place as tag id and number alike.
    const bool byPlace = kind.numbering == Numbering::ByPlace;
    const uint32_t number = byPlace ? kind.property + uint32_t(place) : kind.property;
    return {byPlace ? int32_t(number) : place, number, kind.numbering != Numbering::None};
}

uint32_t heldAtMost(const Kind& kind) { return kind.workBufferOnly ? VW_WORK_BUFFER_SIZE : 0; }

}  // namespace

void ID3RenderFrame(TagStream& in, const Kind& kind, const FrameContext& frame, uint32_t length, Id3Proc* p) {
    const PropertyNumber n = numberingOf(kind, p->save.frameIndex);
    const PropertyTag property(p, n.tagId, n.number, n.sent);
    BodyReader reader(in, length, p, heldAtMost(kind));
    runLayout(kind.layout, reader, frame, property, p);
}

bool ID3RenderCompressedFrame(TagStream& in, const Kind& kind, const FrameContext& frame, uint32_t compressed,
                              uint32_t stated, Id3Proc* p) {
    Inflater inflater(&BodyReader::pullFromStream, &in, compressed, stated);
    // The body is held before the property opens: a damaged stream sends nothing.
    BodyReader reader(in, inflater, p, heldAtMost(kind));
    if (reader.damaged()) return false;
    ++p->save.frameIndex;
    const PropertyNumber n = numberingOf(kind, p->save.frameIndex);
    const PropertyTag property(p, n.tagId, n.number, n.sent);
    runLayout(kind.layout, reader, frame, property, p);
    reader.finish();  // before the property closes, as for a stored body
    return true;
}

}  // namespace id3
