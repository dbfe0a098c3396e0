// How a property's characters split into the fields the filter sent them in,
// planned straight from the layout steps of the table of kinds: each field
// with the way it shows (text, an integer, a picture type, hex bytes, ...).
// The split is one pass from the start, with the widths the plan knows; a
// value that does not fit is shown as text throughout.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frames/layout.h"
#include "vs_abi.h"

namespace id3dump {

using id3::Show;

struct PlanField {
    enum Kind : uint8_t {
        Separator,  // the space the layout puts between two fields
        Text,       // text that ends at a separator (Show::Words: the last that fits)
        FixedText,  // text of `width` characters
        Bytes,      // `width` stored bytes
        RestText,   // text to the end
        RestBytes,  // bytes to the end
        MaybeText,  // bytes to the end, text when each is printable ASCII
        SpacedText, // a separator and text to the end, or nothing
        Repeat,     // `repeated`, again and again to the end
    };
    Kind kind;
    Show show;
    uint8_t width = 0;
    bool lines = false;  // its line breaks are the text's own
    const char* name = "";
    std::vector<PlanField> repeated{};
};

struct FieldPlan {
    std::vector<PlanField> fields;
    // One text field: the value is shown as it is, with that field's reading.
    bool textThroughout() const;
};

// The plan of a layout.
FieldPlan planOf(const id3::Layout& layout);

// What a property number is: the frame that owns it, its label, its plan
// (null for the shapes that are not layouts: user-defined and named frames).
struct PropertyInfo {
    uint32_t number;
    std::string frame;     // its ID3v2.3 id ("TYER"); for a number ID3v2.4 moved, also...
    std::string frameV24;  // ... the ID3v2.4 id ("TDRC"), else the same
    const char* label;     // the wording of the host header
    const FieldPlan* plan;
};
const PropertyInfo* findProperty(uint32_t number);

// Properties from this number on are user-defined or named frames (500 + the
// frame's running index), so the number names no frame kind.
constexpr uint32_t FirstUserDefinedProperty = VwPropertyUserDefinedBase;

// The plan of a frame sent named (its id in the property name): the layout
// of its row, or of the chapter frames; null when it is text throughout.
const FieldPlan* namedFramePlan(const std::string& frameId);

// One field of a value, as split.
struct ShownField {
    enum Kind { Separator, Text, Hex, Number, Decibels };
    Kind kind = Separator;
    const PlanField* field = nullptr;
    std::u32string text;   // Text: the characters
    std::string hex;       // Hex: two digits a byte, one space apart ("00 10")
    uint64_t number = 0;   // Number: the big-endian integer
    double decibels = 0;   // Decibels
};

// Splits VALUE by PLAN: first as a whole body (every fixed field at its
// width), else as a body the frame's end cut short (fixed fields shorter,
// the separators all there). Answers false, FIELDS empty, when neither fits.
bool splitFields(const FieldPlan& plan, const std::u32string& value, std::vector<ShownField>& fields);

}  // namespace id3dump
