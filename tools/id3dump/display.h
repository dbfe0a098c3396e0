// What id3dump makes of a property's characters beyond the characters
// themselves: its fields as the label table's pattern splits them, byte
// fields read as numbers where they are integers, and the genre names of a
// content type. Shared by the text and the JSON output.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "labels.h"

namespace id3dump {

struct ShownField {
    enum Kind { Separator, Text, Hex, Number };
    Kind kind = Separator;
    std::u32string text;      // Text: the characters
    std::string hex;          // Hex: two digits a byte, one space apart ("00 10")
    uint64_t number = 0;      // Number: the big-endian integer
    const char* name = nullptr;  // Number: the picture type's name, if it has one
};

// The fields of VALUE, the characters of property PROPERTY, by the pattern
// of its label. Answers false (and leaves FIELDS empty) when the property is
// text throughout or its characters do not fit the pattern.
bool showFields(const PropertyLabel* label, uint32_t property, const std::u32string& value,
                std::vector<ShownField>& fields);

// The names of the ID3v1 genre numbers in a content type, in order: "(17)",
// "(52)(53)" and "(RX)" / "(CR)" anywhere, bare numbers ("17", the ID3v1
// genre byte, or ID3v2.4 values "17 52") at the start or after another
// number. Numbers beyond the list give no name.
std::vector<std::string> genreNames(const std::u32string& value);

}  // namespace id3dump
