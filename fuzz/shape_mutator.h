// Mutations of fuzz_protocol inputs that know the shapes of an ID3v2 file:
// the chain of tags is parsed loosely and one field is rewritten with a
// value that breaks arithmetic (a size of 0, 1, the tag's length +- 1,
// 2^31 - 1, 2^31, 2^32 - k, one that wraps back onto an earlier byte, 0x7F7F7F7F
// and the thresholds of the body reader), an encoding byte from 0 to 255, a
// flag; or a frame is grown across the 16,383 bytes of the work buffer, a
// surrogate pair placed where a buffer ends, a tag repeated, an extended
// header put in, a frame's body compressed (its stated size true or bent,
// its stream whole or damaged), or the host behaviour changed. At the end of
// the file: an appended ID3v2.4 tag with its footer or an APE tag put in
// (before the trailer or after everything), or a footer's size or item count
// made hostile.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fuzzshapes {

enum class FieldKind : uint8_t {
    TagSize,      // synchsafe, in the tag header
    ExtSizeV3,    // plain, counts the bytes after it
    ExtSizeV4,    // synchsafe, counts itself too
    FrameSizeV2,  // 24 bits, plain
    FrameSizeV3,  // plain
    FrameSizeV4,  // synchsafe, or plain as some writers store it
    DataLength,   // the ID3v2.4 data-length indicator, synchsafe
    Encoding,     // the text encoding byte of a frame that has one
    TagFlags,
    FrameFlags,   // the second flags byte of an ID3v2.3/2.4 frame header
    Version,
};

struct Field {
    FieldKind kind;
    size_t at;       // offset of the field's first byte in the file
    size_t tagStart;
    size_t base;     // where the stored size counts from: a size of v ends the part at base + v
    size_t frame;    // frame fields: the frame header's offset
};

// The fields of the ID3v2 tags that follow each other from offset 0, as far
// as the file holds them.
std::vector<Field> scanFields(const uint8_t* file, size_t size);

// Mutates a whole fuzz_protocol input (control bytes, then the file) in
// place and answers its new size, at most maxSize; 0 when the input holds no
// ID3v2 tag to work on.
size_t mutateShape(uint8_t* data, size_t size, size_t maxSize, uint32_t seed);

}  // namespace fuzzshapes
