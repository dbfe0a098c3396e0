/*
 * Joins the hand-written field table with the filter's own list of kinds, and reads a property's
 * sent fields by the result. A lookup by property number or frame id yields a Display; shownFields
 * then pairs each sent field with a FieldDisplay from it and decides whether the field comes out
 * as text, a number, decibels or hex. The joined tables are built once, on first use, and only
 * read afterwards. They hold pointers into the constant displays here, so those must stay in place
 * for the whole run.
 */
#include "display.h"

#include <algorithm>
#include <cstdio>

#include "frames/kinds.h"

namespace id3dump {

namespace {

// Every kind whose property is more than one text field, by its row's id.
// A kind not listed here is one field of text values.
const std::vector<Display> kDisplays = {
    {"TCON", nullptr, {{"genre", Show::Genre}}},
    {"TLEN", nullptr, {{"length", Show::Length}}},
    {"TIPL", nullptr, {{"people", Show::People}}},
    {"TMCL", nullptr, {{"people", Show::People}}},
    {"COMM", nullptr, {{"description", Show::Caption}, {"text", Show::Lines}}},
    {"USLT", nullptr, {{"description", Show::Caption}, {"text", Show::Lines}}},
    {"USER", nullptr, {{"text", Show::Lines}}},
    {"SYLT", nullptr, {{"content descriptor", Show::Caption}, {"syllables", Show::Lines}}},
    {"IPLS", nullptr, {}, {{"involvement", Show::People}, {"person", Show::People}}},
    {"UFID", nullptr, {{"owner", Show::Text}, {"identifier", Show::Printable}}},
    {"AENC", nullptr, {{"owner", Show::Text}, {"preview start", Show::Integer, 2}, {"preview length", Show::Integer, 2}}},
    {"APIC", nullptr, {{"MIME type", Show::Text}, {"picture type", Show::PictureType, 1}, {"description", Show::Text}}},
    {"PIC", nullptr, {{"image format", Show::Text}, {"picture type", Show::PictureType, 1}, {"description", Show::Text}}},
    {"GEOB", nullptr, {{"MIME type", Show::Text}, {"filename", Show::Text}, {"description", Show::Text}}},
    {"PCNT", nullptr, {{"counter", Show::Integer}}},
    {"POPM", nullptr, {{"e-mail", Show::Text}, {"rating", Show::Integer, 1}, {"counter", Show::Integer}}},
    {"LINK", nullptr, {{"frame id", Show::Text}, {"URL", Show::Text}, {"ID data", Show::Text}}},
    {"POSS", nullptr, {{"time stamp format", Show::Bytes}, {"position", Show::Integer}}},
    {"OWNE", nullptr, {{"price", Show::Text}, {"date", Show::Text}, {"seller", Show::Text}}},
    {"COMR",
     nullptr,
     {{"price", Show::Text},
      {"valid until", Show::Text},
      {"contact URL", Show::Text},
      {"received as", Show::Bytes},
      {"seller", Show::Text},
      {"description", Show::Text},
      {"logo MIME type", Show::Text}}},
    {"ENCR", nullptr, {{"owner", Show::Text}, {"symbol", Show::Bytes}}},
    {"GRID", nullptr, {{"owner", Show::Text}, {"symbol", Show::Bytes}}},
    {"PRIV", nullptr, {{"owner", Show::Text}}},
    {"ETCO", nullptr, {}, {{"event", Show::Bytes}}},
    {"MLLT",
     nullptr,
     {{"frames between references", Show::Integer, 2},
      {"bytes between references", Show::Integer, 3},
      {"milliseconds between references", Show::Integer, 3},
      {"deviations", Show::Bytes}}},
    {"RVA2",
     nullptr,
     {{"identification", Show::Text}},
     {{"channel", Show::Bytes}, {"adjustment", Show::Decibels}, {"peak bits", Show::Bytes}, {"peak", Show::Bytes}},
     true},
    {"EQU2",
     nullptr,
     {{"interpolation", Show::Bytes}, {"identification", Show::Text}},
     {{"frequency", Show::Bytes}, {"adjustment", Show::Bytes}}},
    {"RVRB",
     nullptr,
     {{"left", Show::Bytes},
      {"right", Show::Bytes},
      {"bounces left", Show::Bytes},
      {"bounces right", Show::Bytes},
      {"feedback left to left", Show::Bytes},
      {"left to right", Show::Bytes},
      {"right to right", Show::Bytes},
      {"right to left", Show::Bytes},
      {"premix left to right", Show::Bytes},
      {"premix right to left", Show::Bytes}}},
    {"RBUF",
     nullptr,
     {{"buffer size", Show::Integer, 3}, {"embedded info", Show::Bytes}, {"offset to next tag", Show::Integer, 4}}},
    {"SEEK", nullptr, {{"offset", Show::Integer}}},
    {"ASPI",
     nullptr,
     {{"start", Show::Integer, 4}, {"length", Show::Integer, 4}, {"points", Show::Integer, 2}, {"bits per point", Show::Integer, 1}},
     {{"fraction", Show::Bytes}}},
    {"EQUA",
     nullptr,
     {{"adjustment bits", Show::Bytes}},
     {{"increment", Show::Bytes}, {"frequency", Show::Bytes}, {"adjustment", Show::Bytes}}},
    {"RVAD", nullptr, {{"increment", Show::Bytes}, {"bits", Show::Bytes}}, {{"value", Show::Bytes}}},
    {"CHAP",
     "chapter",
     {{"element id", Show::Text},
      {"start time", Show::Milliseconds, 4},
      {"end time", Show::Milliseconds, 4},
      {"start offset", Show::Bytes},
      {"end offset", Show::Bytes}},
     {{"title", Show::Text}}},
    {"CTOC",
     "table of contents",
     {{"element id", Show::Text}, {"flags", Show::Bytes}, {"entries", Show::Integer, 1}},
     {{"child element id or title", Show::Text}}},
};
// Stands in wherever no row applies: numbered kinds without one, user-defined frames, and loose
// text if its kind has none.
const Display kOneField = {"", nullptr, {{"text", Show::Text}}};
const Display kNamedFrame = {"", "named frame", {{"text", Show::Text}}};

// Unpacks an id from its high byte down and skips zero bytes, so 0x54434F4E gives "TCON",
// 0x50494300 gives "PIC" and 0 gives an empty string.
std::string idText(uint32_t id) {
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8)
        if (char c = char((id >> shift) & 0xFF)) text += c;
    return text;
}

// Null means the id has no row; each caller picks its own fallback, since a numbered kind and a
// named frame differ in label.
const Display* displayOf(const std::string& frame) {
    for (const Display& d : kDisplays)
        if (frame == d.frame) return &d;
    return nullptr;
}

// The join of the host's property numbers with the filter's kinds, kept sorted by number for
// findProperty.
struct Tables {
    std::vector<PropertyInfo> properties;
    std::vector<std::string> namedIds;  // both spellings of every row that goes out named

    Tables() {
// Only the number is taken from each entry; the label comes from VwPropertyLabel. The empty frame
// marks a number that no kind has claimed yet, which the loop below tests.
#define ID3DUMP_NUMBER(name, number, label) properties.push_back(PropertyInfo{number, "", "", VwPropertyLabel(number), nullptr});
        VW_PROPERTIES(ID3DUMP_NUMBER)
#undef ID3DUMP_NUMBER
        for (PropertyInfo& info : properties) {
            for (const id3::Kind& kind : id3::kKinds) {
                // An id of 0 would turn into an empty frame and leave the number looking
                // unclaimed.
                if (kind.property != info.number || kind.numbering != id3::Numbering::Fixed || kind.id == 0) continue;
                // The first kind of a number owns it; a later one (TDRC after
                // TYER) is where ID3v2.4 moved it.
                info.frameV24 = idText(kind.id);
                // A later kind has by now replaced frameV24 only. For TYER followed by TDRC, frame
                // stays "TYER" and the display is the one looked up for "TYER".
                if (!info.frame.empty()) continue;
                info.frame = info.frameV24;
                const Display* shown = displayOf(info.frame);
                info.display = shown ? shown : &kOneField;
            }
        }
        // findProperty searches by halves, so the entries must be in ascending order of number
        // before the constructor ends.
        std::sort(properties.begin(), properties.end(),
                  [](const PropertyInfo& a, const PropertyInfo& b) { return a.number < b.number; });
        for (const id3::Kind& kind : id3::kKinds)
            if (kind.namedById)
                for (uint32_t id : {kind.id, kind.alias})
                    if (id) namedIds.push_back(idText(id));
    }
};

// A local static is initialized once even when several threads make the first call together, so
// batch workers can share it without a lock.
const Tables& tables() {
    static const Tables t;
    return t;
}

bool capitalOrDigit(char32_t c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool allBytes(const std::u32string& text) {
    return std::all_of(text.begin(), text.end(), [](char32_t c) { return c <= 0xFF; });
}

// Reads one field by its display. VALUES must hold at least one value, though that value may be
// empty. The result keeps a pointer to DISPLAY, which therefore has to outlive it. Kind stays Text
// on the early returns.
ShownField shown(const FieldDisplay& display, const FieldValues& values) {
    ShownField f;
    f.display = &display;
    f.values = values;
    const std::u32string& chars = values.front();
    // A new Show reading that works on raw bytes has to be added here, or its fields return as
    // text before any conversion.
    const bool stored = display.show == Show::Bytes || display.show == Show::Printable || display.show == Show::Integer ||
                        display.show == Show::PictureType || display.show == Show::Milliseconds ||
                        display.show == Show::Decibels;
    // Stored bytes come as one value; a code above 255 is no byte, so such a field shows as text.
    if (!stored || values.size() != 1 || !allBytes(chars)) return f;
    const bool printable =
        !chars.empty() && std::all_of(chars.begin(), chars.end(), [](char32_t c) { return c >= 0x20 && c < 0x7F; });
    if (display.show == Show::Printable && printable) return f;
    const bool number = display.show == Show::Integer || display.show == Show::PictureType || display.show == Show::Milliseconds;
    // With a width, the size must match exactly: two bytes 00 10 at width 2 give 16, while a
    // single byte falls through to hex. Without one, 1 to 8 bytes are accepted, as many as the
    // 64-bit number holds.
    const bool whole = display.width ? chars.size() == display.width : !chars.empty() && chars.size() <= 8;
    if (number && whole) {
        f.kind = ShownField::Number;
        for (char32_t c : chars) f.number = f.number << 8 | c;
    } else if (display.show == Show::Decibels && chars.size() == 2) {
        f.kind = ShownField::Decibels;
        // The cast to 16 bits brings the sign back: FC 00 is 0xFC00, which becomes -1024 and so
        // -2.0 dB.
        f.decibels = static_cast<int16_t>(chars[0] << 8 | chars[1]) / 512.0;
    } else {
        // Also the way out for numbers and adjustments of the wrong size and for identifiers with
        // unprintable bytes. An empty field gives an empty hex string.
        f.kind = ShownField::Hex;
        for (size_t k = 0; k < chars.size(); ++k) {
            char digits[8];
            std::snprintf(digits, sizeof digits, k ? " %02x" : "%02x", static_cast<unsigned>(chars[k]));
            f.hex += digits;
        }
    }
    return f;
}

}  // namespace

// Past the fixed fields the index wraps round the repeated ones: RVA2 has one fixed and four
// repeated, so index 5 gives (5 - 1) % 4 = 0, the channel again. Without repeated fields, surplus
// indexes get the last fixed field, so a display needs at least one field in either list.
const FieldDisplay& Display::field(size_t index) const {
    if (index < fields.size() || repeated.empty()) return fields[std::min(index, fields.size() - 1)];
    return repeated[(index - fields.size()) % repeated.size()];
}

bool Display::oneTextField() const {
    // Displays made only of repeated fields, such as ETCO, have no fields[0] to read; Bytes makes
    // the answer false for them.
    const Show show = fields.empty() ? Show::Bytes : fields[0].show;
    return oneField() && (show == Show::Text || show == Show::Lines || show == Show::Genre || show == Show::Length ||
                          show == Show::People);
}

// Null when the host's list lacks the number. A returned pointer stays valid for the rest of the
// run, because the entries do not change once built.
const PropertyInfo* findProperty(uint32_t number) {
    const auto& properties = tables().properties;
    auto it = std::lower_bound(properties.begin(), properties.end(), number,
                               [](const PropertyInfo& entry, uint32_t n) { return entry.number < n; });
    if (it == properties.end() || it->number != number) return nullptr;
    return &*it;
}

bool isNamedFrameId(const std::u32string& name) {
    // This check also guards what follows: name[0] exists, and every character is ASCII, so
    // narrowing to std::string loses nothing.
    if ((name.size() != 4 && name.size() != 3) || !std::all_of(name.begin(), name.end(), capitalOrDigit)) return false;
    const std::string id(name.begin(), name.end());
    const auto& named = tables().namedIds;
    // Text and link frames with no row go out named by their id, as the filter's unlisted kinds.
    return name[0] == 'T' || name[0] == 'W' || std::find(named.begin(), named.end(), id) != named.end();
}

const Display& namedFrameDisplay(const std::string& frameId) {
    const Display* shown = displayOf(frameId);
    return shown ? *shown : kNamedFrame;
}

const Display& userDefinedDisplay() { return kOneField; }

// The first kind with Numbering::None decides, and the search runs once. The cast on the last
// return gives both returns of the lambda the same type, which its deduction requires.
const Display& looseTextDisplay() {
    static const Display* const loose = [] {
        for (const id3::Kind& kind : id3::kKinds)
            if (kind.numbering == id3::Numbering::None) return displayOf(idText(kind.id));
        return static_cast<const Display*>(nullptr);
    }();
    return loose ? *loose : kOneField;
}

// Works on a copy, because fields may be split or dropped before they are matched to the display
// by position.
std::vector<ShownField> shownFields(const Display& display, const std::vector<FieldValues>& sent) {
    std::vector<FieldValues> fields = sent;
    if (display.firstAbutsRepeat && fields.size() > 1 && !fields[0].empty() && !fields[0].back().empty()) {
        // The first repeated field is the first field's last character.
        std::u32string& first = fields[0].back();
        // A first field of "front" plus the byte 01 becomes "front" and a new field holding 01,
        // which moves the later fields up to their proper indexes. The character is copied before
        // it is popped. The reference survives the insertion, since moving a FieldValues hands
        // over its buffer.
        fields.insert(fields.begin() + 1, FieldValues{first.substr(first.size() - 1)});
        first.pop_back();
    }
    // Only a field beyond the fixed ones may go, so an empty last fixed field is still shown. For
    // a display with repeated fields alone, a single empty field leaves the result empty.
    if (fields.size() > display.fields.size() && !display.repeated.empty() && fields.back() == FieldValues{U""})
        fields.pop_back();
    std::vector<ShownField> out;
    for (size_t i = 0; i < fields.size(); ++i) out.push_back(shown(display.field(i), fields[i]));
    return out;
}

}  // namespace id3dump
