// The read driver's steps and statuses, and the two integer decoders that
// the tag header, the extended header and the frame walk share.
#pragma once

#include <stdint.h>

namespace id3 {

// The read driver's steps, kept in Id3Save::readStep.
enum : int16_t { StepHeader = 1, StepExtHeader = 2, StepFrames = 3, StepVersion1 = 4, StepDone = -1 };

// Statuses of the tag code's fallible steps (StatusNotId3 is the host's).
enum : int16_t { StatusNoFrame = -1, StatusNoHeader = -2, StatusBadVersion = -7 };

inline uint32_t ID3ReadSynchsafeInteger(const uint8_t* b) {
    return (uint32_t(b[0] & 0x7F) << 21) | (uint32_t(b[1] & 0x7F) << 14) | (uint32_t(b[2] & 0x7F) << 7) |
           uint32_t(b[3] & 0x7F);
}
inline uint32_t ID3ReadLongFromBuf(const uint8_t* b) {
    return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | uint32_t(b[3]);
}

}  // namespace id3
