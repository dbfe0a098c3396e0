// One frame of a known kind turned into output: the property opened with the
// kind's number and the frame's tag id, the body read as far as the layout
// (or the kind's own shape) reaches, the property closed. Called with the tag
// stream at the first byte of the body; leaves it just past the body.
#pragma once

#include "frames/kinds.h"
#include "input/tag_stream.h"

namespace id3 {

void ID3RenderFrame(TagStream& in, const Kind& kind, bool alias, uint32_t length, Id3Proc* p);

// The shapes that are not layouts.
void ID3ProcessUserDefinedFrame(TagStream& in, Render render, uint32_t length, Id3Proc* p);
void ID3ProcessIPLSFrame(TagStream& in, uint32_t length, Id3Proc* p);

}  // namespace id3
