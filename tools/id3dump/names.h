// Names and readings that id3dump gives to the numbers the filter sends: the
// ID3v1 genre list, the picture types, and which stored numbers of a
// property read as decimal integers. The filter sends raw numbers; these are
// the host's own display, keyed by property number and field.
#pragma once

#include <cstdint>

namespace id3dump {

// The genre of number N of the ID3v1 list (0 to 191, Winamp's additions
// included), or null.
const char* genreName(unsigned number);
constexpr unsigned GenreCount = 192;

// The name of picture type N (0 to 20), or null.
const char* pictureTypeName(unsigned type);
constexpr unsigned PictureTypeCount = 21;

// How a property's byte field is shown: as hex bytes, as an unsigned
// big-endian integer in decimal, or as a picture type (its number and name).
enum class ByteReading { Hex, Decimal, PictureType };

struct ByteField {
    ByteReading reading = ByteReading::Hex;
    // The bytes a whole field holds (0: any count up to 8); a field cut short
    // by the end of its frame is shown as hex.
    unsigned width = 0;
};

// The reading of field FIELD (counted from 0 over the fields of the
// property's pattern, separators not counted) of property PROPERTY.
ByteField byteField(uint32_t property, unsigned field);

// The content type property (TCON, TCO and the ID3v1 genre byte).
constexpr uint32_t ContentTypeProperty = 108;

}  // namespace id3dump
