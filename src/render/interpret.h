// The layout interpreter: runs a kind's fields over a body.
#pragma once

#include "frames/layout.h"
#include "render/body.h"

namespace id3 {

// What a layout needs to know of the frame besides its body.
struct FrameContext {
    bool alias;  // the frame came in its ID3v2.2 spelling
};

// Runs a layout over a body; the encoding is 0 until an Encoding field reads it.
void runLayout(const Layout& layout, const Body& body, const FrameContext& frame, Id3Proc* p);

}  // namespace id3
