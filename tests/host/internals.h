// The filter's own constants that white-box tests check against: the read
// driver's steps and the size up to which a body is held in workBuffer.
#pragma once

#include "input/body.h"
#include "input/tag_stream.h"
#include "tags/reading.h"

namespace testhost {

using id3::LargeFrameThreshold;
using id3::ReadModeAhead;
using id3::StepDone;
using id3::StepExtHeader;
using id3::StepFrames;
using id3::StepHeader;
using id3::StepVersion1;

}  // namespace testhost
