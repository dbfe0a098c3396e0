// What id3dump shows of each kind of frame: a table of its own, keyed by the
// id of the kind's row in the filter's table of kinds, that names the fields
// in the order the filter sends them and says how each shows. The filter
// marks where a field and a value end (id3dump asks for the marks), so the
// fields of a property are taken apart exactly, and this table only says
// what they are.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vs_abi.h"

namespace id3dump {

// How a field shows to people.
enum class Show : uint8_t {
    Text,          // text
    Lines,         // text whose line breaks are its own
    Caption,       // text naming the field after it (a description), nothing when empty
    Bytes,         // stored numbers without a reading of their own (flags, formats), as hex
    Printable,     // bytes that are text when every one is printable ASCII (identifiers)
    Integer,       // a stored unsigned big-endian integer (a count, a size, an offset)
    PictureType,   // a stored picture type, which has a name
    Milliseconds,  // a stored duration in milliseconds
    Decibels,      // a stored signed volume adjustment in 1/512 dB
    Genre,         // text of content types: ID3v1 genre numbers stand for names
    Length,        // text of a length in milliseconds
    People,        // text values in pairs: a role or instrument, then a name
};

struct FieldDisplay {
    const char* label;
    Show show;
    uint8_t width = 0;  // the bytes of a stored number of fixed width; one cut short shows as hex
};

struct Display {
    const char* frame;  // the row's id (its ID3v2.2 id for a row that has no other)
    const char* label;  // how people call a frame sent named, null for a numbered one
    std::vector<FieldDisplay> fields;    // the fields, in the order sent
    std::vector<FieldDisplay> repeated = {};  // the fields after them, again and again to the end
    // The first field ends with the first repeated one, no mark between
    // (a relative volume's identification and its first channel).
    bool firstAbutsRepeat = false;

    // The display of the field at INDEX: the fields, then the repeated ones in turn.
    const FieldDisplay& field(size_t index) const;
    // One field: the value shows as it is, by that field's reading.
    bool oneField() const { return fields.size() == 1 && repeated.empty(); }
    // One field of text (of text values, of genres, ...).
    bool oneTextField() const;
};

// What a property number is: the frame that owns it, its label, its display.
struct PropertyInfo {
    uint32_t number;
    std::string frame;     // its ID3v2.3 id ("TYER"); for a number ID3v2.4 moved, also...
    std::string frameV24;  // ... the ID3v2.4 id ("TDRC"), else the same
    const char* label;     // the wording of the host header
    const Display* display;
};
const PropertyInfo* findProperty(uint32_t number);

// Properties from this number on are user-defined or named frames (500 + the
// frame's running index), so the number names no frame kind.
constexpr uint32_t FirstUserDefinedProperty = VwPropertyUserDefinedBase;

// Whether NAME, the name of a property numbered by place, is the id of a
// frame the filter sends named (a row that goes out named, or a text or link
// frame with no row) rather than a user-defined frame's description.
bool isNamedFrameId(const std::u32string& name);
// The display of a frame sent named, by the id it is named by.
const Display& namedFrameDisplay(const std::string& frameId);
// The display of a user-defined frame (a value of several values).
const Display& userDefinedDisplay();
// The display of the text a kind sends outside any property (the people list).
const Display& looseTextDisplay();

// One field of a property as the filter sent it: its values, apart.
using FieldValues = std::vector<std::u32string>;

// One field, read as its display says.
struct ShownField {
    enum Kind { Text, Hex, Number, Decibels };
    Kind kind = Text;
    const FieldDisplay* display = nullptr;
    FieldValues values;   // Text: the values
    std::string hex;      // Hex: two digits a byte, one space apart ("00 10")
    uint64_t number = 0;  // Number: the big-endian integer
    double decibels = 0;  // Decibels
};

// The fields of a property by its display; a trailing empty repeated field
// (the space after the last of a repeat) is none.
std::vector<ShownField> shownFields(const Display& display, const std::vector<FieldValues>& fields);

}  // namespace id3dump
