#include "render/property.h"

#include "render/interpret.h"

namespace id3 {

void ID3RenderFrame(TagStream& in, const Kind& kind, const FrameContext& frame, uint32_t length, Id3Proc* p) {
    // A frame numbered by place takes 500 + its place as tag id and number alike.
    const int32_t place = p->save.frameIndex;
    const bool byPlace = kind.numbering == Numbering::ByPlace;
    const uint32_t number = byPlace ? kind.property + uint32_t(place) : kind.property;
    const PropertyTag property(p, byPlace ? int32_t(number) : place, number, kind.numbering != Numbering::None);
    BodyReader reader(in, length, p, kind.workBufferOnly ? VW_WORK_BUFFER_SIZE : 0);
    runLayout(kind.layout, reader, frame, property, p);
}

}  // namespace id3
