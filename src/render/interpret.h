// The layout interpreter: runs a kind's fields over a body.
#pragma once

#include "frames/layout.h"
#include "input/body.h"

namespace id3 {

// What a layout needs to know of the frame besides its body.
struct FrameContext {
    bool alias;  // the frame came in its ID3v2.2 spelling
};

// Runs a layout over a body, reading it as far as the fields reach; the
// encoding is 0 until an Encoding field reads it. Where the body is cut (a
// refused block), the field that meets the cut is the last one run.
void runLayout(const Layout& layout, BodyReader& reader, const FrameContext& frame, Id3Proc* p);

}  // namespace id3
