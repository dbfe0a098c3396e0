// One frame of a known kind turned into output: the property opened with the
// kind's number and the frame's tag id, the body held, the layout (or the
// kind's own shape) run over it, the property closed. Called with the stream
// at the first byte of the body; leaves the stream just past it.
#pragma once

#include "frames/kinds.h"

namespace id3 {

void ID3RenderFrame(HostStream s, const Kind& kind, bool alias, int32_t length, Id3Proc* p);

// The shapes that are not layouts.
void ID3ProcessUserDefinedFrame(HostStream s, Render render, int32_t length, Id3Proc* p);
void ID3ProcessIPLSFrame(HostStream s, int32_t length, Id3Proc* p);

}  // namespace id3
