#include "render/property.h"

#include "render/interpret.h"

namespace id3 {

void ID3RenderFrame(HostStream s, const Kind& kind, bool alias, int32_t length, Id3Proc* p) {
    switch (kind.render) {
        case Render::UserDefined:
        case Render::UserLink: ID3ProcessUserDefinedFrame(s, kind.render, length, p); return;
        case Render::PeopleList: ID3ProcessIPLSFrame(s, length, p); return;
        case Render::Layout: break;
    }
    const int32_t tagId = p->save.frameIndex;
    beginTag(p, TagTypeProperty, tagId, &kind.property);
    HeldBody held;
    if (held.read(s, length, p, kind.workBufferOnly)) {
        runLayout(kind.layout, held.body, FrameContext{alias}, p);
        held.release(s);
    }
    endTag(p, TagTypeProperty, tagId);
}

}  // namespace id3
