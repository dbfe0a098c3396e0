#include "render/property.h"

#include "render/interpret.h"

namespace id3 {

void ID3RenderFrame(TagStream& in, const Kind& kind, bool alias, uint32_t length, Id3Proc* p) {
    switch (kind.render) {
        case Render::UserDefined:
        case Render::UserLink: ID3ProcessUserDefinedFrame(in, kind.render, length, p); return;
        case Render::PeopleList: ID3ProcessIPLSFrame(in, length, p); return;
        case Render::Layout: break;
    }
    const int32_t tagId = p->save.frameIndex;
    beginTag(p, TagTypeProperty, tagId, &kind.property);
    {
        BodyReader reader(in, length, p, kind.workBufferOnly ? VW_WORK_BUFFER_SIZE : 0);
        runLayout(kind.layout, reader, FrameContext{alias}, p);
    }
    endTag(p, TagTypeProperty, tagId);
}

}  // namespace id3
