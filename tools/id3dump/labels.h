// The property numbers the filter sends, with the four-letter frame id that
// owns each number, a short label for people and, for the frames that carry
// stored numbers, the pattern of their fields (see fields.h). All of it comes
// from the host header's list of numbers and the filter's table of frame
// kinds, built with this tool.
#pragma once

#include <cstdint>

#include "vs_abi.h"

namespace id3dump {

struct PropertyLabel {
    uint32_t number;
    const char* frame;  // ID3v2.3/2.4 id
    const char* label;
    // Which fields are bytes and which are text, e.g. "t _ b1 _ T" for a
    // picture: MIME type, space, picture type, space, description. Null for
    // properties that are text throughout.
    const char* fields = nullptr;
};

// Properties from this number on are user-defined (TXXX or WXXX); the number
// is 500 + the frame's running index, so it names no frame kind.
constexpr uint32_t FirstUserDefinedProperty = VwPropertyUserDefinedBase;

// The entry for a property number, or null when the number is not one of the
// fixed frame kinds (user-defined numbers included).
const PropertyLabel* findProperty(uint32_t number);

// Every entry, in order of number (for checking the table).
const PropertyLabel* propertiesBegin();
const PropertyLabel* propertiesEnd();

}  // namespace id3dump
