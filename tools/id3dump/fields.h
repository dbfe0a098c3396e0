// Splitting the characters of one property into the fields the filter sent
// them in, so that stored numbers can be shown as bytes and text as text.
//
// A field pattern describes a property's layout as the host sees it, one
// element per field, separated by blanks in the pattern:
//   t    text of any length (a terminated string), as short as fits
//   w    text of any length, as long as fits (a field that may hold spaces)
//   tN   text of at most N characters (fixed text such as an 8-digit date)
//   bN   at most N bytes (a stored number)
//   _    the separator space (32) the layout places between two fields
//   T    text to the end            B   bytes to the end
//   X    bytes to the end, shown as text when each is printable ASCII
//   ( )  a group repeated until the end (it must hold a _)
// A split with every fixed field at its full width is preferred; only when
// there is none do widths count as "at most", since a body cut short sends
// fewer bytes but still every separator. Among several ways to split, the
// first found wins, by the preference of each text field and with bytes as
// many as possible.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace id3dump {

enum class FieldKind { Text, Bytes, Separator };

struct FieldSpan {
    FieldKind kind;
    size_t begin;  // offsets into the property's characters
    size_t end;
};

// Splits VALUE as PATTERN describes. Answers false (and leaves SPANS empty)
// when the pattern is malformed, the characters do not fit it, or finding a
// split would take unreasonably long; the caller then shows plain text.
bool splitFields(const char* pattern, const std::u32string& value, std::vector<FieldSpan>& spans);

// Whether PATTERN is well formed (for checking the label table).
bool validFieldPattern(const char* pattern);

}  // namespace id3dump
