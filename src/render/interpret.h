// The layout interpreter: runs a kind's fields over a body.
#pragma once

#include "frames/layout.h"
#include "input/body.h"
#include "render/property.h"

namespace id3 {

// Runs a layout over a body, reading it as far as the fields reach; the
// encoding is 0 until an Encoding field reads it. Where the body is cut (a
// refused block), the field that meets the cut is the last one run. A name
// step names `property`.
void runLayout(const Layout& layout, BodyReader& reader, const FrameContext& frame, const PropertyTag& property,
               Id3Proc* p);

}  // namespace id3
