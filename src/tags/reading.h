// The read driver's steps and the statuses of the tag code's fallible steps.
#pragma once

#include <stdint.h>

namespace id3 {

// The read driver's steps, kept in Id3Save::readStep.
// After the tags at the start, StepEndTags begins each tag found at the end
// in file order (an ID3v2 tag goes on with StepExtHeader, an APE tag with
// StepApeItems), then the trailer.
enum : int16_t {
    StepHeader = 1,
    StepExtHeader = 2,
    StepFrames = 3,
    StepVersion1 = 4,
    StepEndTags = 5,
    StepApeItems = 6,
    StepDone = -1
};

// Statuses of the tag code's fallible steps (StatusNotId3 is the host's).
enum : int16_t { StatusNoFrame = -1, StatusNoHeader = -2, StatusBadVersion = -7 };

}  // namespace id3
