// Field kinds: the words in which every frame layout is written. A layout is a
// constant list of steps run from position 0 of the body, each field starting
// at the current position and moving it on. A step may hold a nested layout:
// the fields under the character-set bracket, or the fields of a group that
// repeats to the end of the body, or the fields inside the property's name tag.
// Every layout is checked when it is compiled (validSteps, through the table
// of kinds), so the interpreter never meets a malformed one.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace id3 {

enum class Field : uint8_t {
    Encoding,       // the text encoding byte at the current position, not sent
    Skip,           // move to position `at` (bytes not sent: a language, a format byte)
    Term,           // terminated single-byte string; a line feed goes as 10
    TermLines,      // the same, a line feed as a line break
    Rest,           // every byte to the end of the body, 0 bytes included
    Values,         // single-byte values to the end: a 0 byte ends one, " / " between two non-empty ones
    Fixed,          // `count` bytes, each as its value
    LinkedFrameId,  // a frame id: 3 bytes after an ID3v2.2 spelling, else 4
    Space,          // the separator
    Bracket,        // the character-set bracket: the nested fields, under SetCharSet Unicode when the encoding is not 0
    Text,           // encoding 0: Term; else one encoded string
    TextLines,      // encoding 0: TermLines; else one encoded string
    TextRest,       // encoding 0: Values; else one encoded string
    TextRestLines,  // encoding 0: Values with line breaks; else one encoded string
    TextValues,     // every value to the end, " / " between two non-empty ones
    SpacedRest,     // every byte to the end, each followed by a space
    Group,          // the nested fields, repeated every `stride` bytes while a group starts in the body
    GroupByte,      // within a group: the byte at group start + `at`
    GroupHighBit,   // within a group: that byte AND 0x80
    GroupLowBits,   // within a group: that byte AND 0x7F
    Syllables,      // synchronised lyrics: syllable texts, their time stamps passed over
    Name,           // the nested fields inside the property's name tag
    FrameName,      // the frame's id, as the name of a frame with no number of its own
    PairedStrings,  // people list: pairs of strings to the end, each string followed by a space
    ChildIds,       // table of contents: the entry count, then a space and each terminated child id
    EmbeddedText,   // chapters: for each embedded text frame, a space and its values in its own bracket
};

// How a reader shows a field to people: the filter sends every field alike,
// a host that splits a property into its fields (id3dump) shows these.
enum class Show : uint8_t {
    Text,          // text, as short as fits
    Words,         // text that may hold spaces (an e-mail address, an owner), as long as fits
    Bytes,         // stored numbers without a reading of their own (flags, formats), as hex
    Printable,     // bytes that are mostly printable (identifiers)
    Integer,       // a stored unsigned big-endian integer (a count, a size, an offset)
    PictureType,   // a stored picture type, which has a name
    Genre,         // a content type: ID3v1 genre numbers stand for names
    Milliseconds,  // a duration in milliseconds, stored or as text
    Decibels,      // a stored signed volume adjustment in 1/512 dB
    People,        // text values in pairs: a role or instrument, then a name
    Caption,       // text naming the field after it (a description), empty when it names nothing
};

struct Step {
    Field field{};
    Show show{};
    uint8_t count = 0;   // Fixed: how many bytes
    uint8_t at = 0;      // Skip: the position moved to; GroupByte, GroupHighBit, GroupLowBits: the offset in the group
    uint8_t stride = 0;  // Group: the bytes of one group
    const char* name = "";      // what the field holds, for people
    const Step* inner = nullptr;  // Bracket, Group and Name: the nested fields
    uint8_t innerCount = 0;
};

struct Layout {
    const Step* steps;
    uint8_t count;
    // The encoding byte, then every value under the bracket: the layout of
    // most frames, which the interpreter runs without stepping where the
    // body is held whole.
    bool encodedValues;
};

// ------------------------------------------------------------ the words

namespace fields {

constexpr Step step(Field field, Show show, const char* name, const Step* inner = nullptr, uint8_t innerCount = 0) {
    Step s;
    s.field = field;
    s.show = show;
    s.name = name;
    s.inner = inner;
    s.innerCount = innerCount;
    return s;
}
constexpr Step withCount(Step s, uint8_t count) {
    s.count = count;
    return s;
}
constexpr Step withAt(Step s, uint8_t at) {
    s.at = at;
    return s;
}
constexpr Step withStride(Step s, uint8_t stride) {
    s.stride = stride;
    return s;
}

constexpr Step encoding() { return step(Field::Encoding, Show::Bytes, "encoding"); }
constexpr Step skipTo(uint8_t position, const char* name) { return withAt(step(Field::Skip, Show::Bytes, name), position); }
constexpr Step term(const char* name, Show show = Show::Text) { return step(Field::Term, show, name); }
constexpr Step termLines(const char* name) { return step(Field::TermLines, Show::Text, name); }
constexpr Step rest(const char* name, Show show) { return step(Field::Rest, show, name); }
constexpr Step values(const char* name) { return step(Field::Values, Show::Text, name); }
constexpr Step fixed(uint8_t bytes, const char* name, Show show = Show::Bytes) {
    return withCount(step(Field::Fixed, show, name), bytes);
}
constexpr Step linkedFrameId() { return step(Field::LinkedFrameId, Show::Text, "frame id"); }
constexpr Step space() { return step(Field::Space, Show::Text, " "); }
constexpr Step text(const char* name, Show show = Show::Text) { return step(Field::Text, show, name); }
constexpr Step textLines(const char* name) { return step(Field::TextLines, Show::Text, name); }
constexpr Step textRest(const char* name) { return step(Field::TextRest, Show::Text, name); }
constexpr Step textRestLines(const char* name) { return step(Field::TextRestLines, Show::Text, name); }
constexpr Step textValues(const char* name, Show show = Show::Text) {
    return step(Field::TextValues, show, name);
}
constexpr Step spacedRest(const char* name) { return step(Field::SpacedRest, Show::Bytes, name); }
constexpr Step syllables() { return step(Field::Syllables, Show::Text, "syllables"); }
constexpr Step frameName() { return step(Field::FrameName, Show::Text, "frame id"); }
constexpr Step pairedStrings(const char* name) { return step(Field::PairedStrings, Show::Text, name); }
constexpr Step childIds() { return step(Field::ChildIds, Show::Text, "child element ids"); }
constexpr Step embeddedText() { return step(Field::EmbeddedText, Show::Text, "embedded text"); }
constexpr Step byteAt(uint8_t offset, const char* name, Show show = Show::Bytes) {
    return withAt(step(Field::GroupByte, show, name), offset);
}
constexpr Step highBitAt(uint8_t offset, const char* name) {
    return withAt(step(Field::GroupHighBit, Show::Bytes, name), offset);
}
constexpr Step lowBitsAt(uint8_t offset, const char* name) {
    return withAt(step(Field::GroupLowBits, Show::Bytes, name), offset);
}
template <size_t N>
constexpr Step bracket(const Step (&inner)[N]) {
    return step(Field::Bracket, Show::Text, "", inner, uint8_t(N));
}
template <size_t N>
constexpr Step name(const Step (&inner)[N]) {
    return step(Field::Name, Show::Text, "name", inner, uint8_t(N));
}
template <size_t N>
constexpr Step group(uint8_t stride, const char* name, const Step (&inner)[N]) {
    return withStride(step(Field::Group, Show::Bytes, name, inner, uint8_t(N)), stride);
}

}  // namespace fields

// ------------------------------------------------------------ the checks

constexpr bool isGroupField(Field f) {
    return f == Field::GroupByte || f == Field::GroupHighBit || f == Field::GroupLowBits;
}
constexpr bool isEncodedText(Field f) {
    return f == Field::Text || f == Field::TextLines || f == Field::TextRest || f == Field::TextRestLines ||
           f == Field::TextValues || f == Field::Syllables || f == Field::PairedStrings;
}

// What a layout must be: a group has a stride and holds only its bytes and
// spaces, each offset inside the stride; group bytes stand only in groups; a
// field of encoded text stands under the bracket, which is not nested and
// follows the encoding byte; the name tag is not nested, and the frame's id
// stands only in it; no step holds nested fields but these three.
constexpr bool validSteps(const Step* steps, size_t count, bool inBracket, bool inName, bool& sawEncoding) {
    for (size_t i = 0; i < count; ++i) {
        const Step& s = steps[i];
        const bool nests = s.field == Field::Bracket || s.field == Field::Group || s.field == Field::Name;
        if (nests != (s.inner != nullptr && s.innerCount > 0)) return false;
        if (isGroupField(s.field)) return false;
        if (isEncodedText(s.field) && !inBracket) return false;
        switch (s.field) {
            case Field::Encoding:
                if (inBracket || inName || sawEncoding) return false;
                sawEncoding = true;
                break;
            case Field::Bracket:
                if (inBracket || !sawEncoding) return false;
                if (!validSteps(s.inner, s.innerCount, true, inName, sawEncoding)) return false;
                break;
            case Field::Name:
                if (inBracket || inName) return false;
                if (!validSteps(s.inner, s.innerCount, false, true, sawEncoding)) return false;
                break;
            case Field::FrameName:
                if (!inName) return false;
                break;
            case Field::Group:
                if (s.stride == 0) return false;
                for (size_t g = 0; g < s.innerCount; ++g) {
                    const Step& e = s.inner[g];
                    if (e.inner != nullptr) return false;
                    if (e.field == Field::Space) continue;
                    if (!isGroupField(e.field) || e.at >= s.stride) return false;
                }
                break;
            case Field::Fixed:
                if (s.count == 0) return false;
                break;
            default: break;
        }
    }
    return true;
}

constexpr bool encodedValuesOnly(const Step* steps, size_t count) {
    return count == 2 && steps[0].field == Field::Encoding && steps[1].field == Field::Bracket &&
           steps[1].innerCount == 1 && steps[1].inner[0].field == Field::TextValues;
}

template <size_t N>
constexpr Layout layoutOf(const Step (&steps)[N]) {
    static_assert(N < 256, "a layout is short");
    return {steps, uint8_t(N), encodedValuesOnly(steps, N)};
}

}  // namespace id3
