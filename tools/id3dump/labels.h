// The property numbers the filter sends, with the four-letter frame id that
// owns each number and a short label for people.
#pragma once

#include <cstdint>

namespace id3dump {

struct PropertyLabel {
    uint32_t number;
    const char* frame;  // ID3v2.3/2.4 id
    const char* label;
};

// Properties from this number on are user-defined (TXXX or WXXX); the number
// is 500 + the frame's running index, so it names no frame kind.
constexpr uint32_t FirstUserDefinedProperty = 500;

// The entry for a property number, or null when the number is not one of the
// fixed frame kinds (user-defined numbers included).
const PropertyLabel* findProperty(uint32_t number);

}  // namespace id3dump
