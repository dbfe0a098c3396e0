#include "labels.h"

#include <algorithm>
#include <string>
#include <vector>

#include "frames/kinds.h"

namespace id3dump {

namespace {

using id3::Field;
using id3::Show;
using id3::Step;

// One field of a layout in the notation of fields.h.
struct Token {
    std::string text;
    bool binary;
};

void tokensOf(const Step* steps, size_t count, std::vector<Token>& out) {
    for (size_t i = 0; i < count; ++i) {
        const Step& s = steps[i];
        switch (s.field) {
            case Field::Encoding:
            case Field::Skip: break;
            case Field::Term:
            case Field::TermLines: out.push_back({s.show == Show::Words ? "w" : "t", false}); break;
            case Field::Rest:
                out.push_back({s.show == Show::Bytes ? "B" : s.show == Show::Printable ? "X" : "T", s.show != Show::Text});
                break;
            case Field::Fixed:
                out.push_back({(s.show == Show::Text ? "t" : "b") + std::to_string(s.width), s.show != Show::Text});
                break;
            case Field::LinkedFrameId:
            case Field::Text:
            case Field::TextLines: out.push_back({"t", false}); break;
            case Field::Values:
            case Field::TextRest:
            case Field::TextRestLines:
            case Field::TextValues:
            case Field::Syllables: out.push_back({"T", false}); break;
            case Field::Space: out.push_back({"_", false}); break;
            case Field::Unicode: tokensOf(s.inner, s.innerCount, out); break;
            case Field::SpacedRest: out.push_back({"(b1 _)", true}); break;
            case Field::Group: {
                // Adjacent bytes of a group form one stored number.
                std::string group = "(";
                for (size_t g = 0; g < s.innerCount;) {
                    if (g) group += ' ';
                    if (s.inner[g].field == Field::Space) {
                        group += '_';
                        ++g;
                        continue;
                    }
                    size_t run = 0;
                    while (g < s.innerCount && s.inner[g].field != Field::Space) ++g, ++run;
                    group += "b" + std::to_string(run);
                }
                out.push_back({group + ")", true});
                break;
            }
            case Field::GroupByte:
            case Field::GroupHighBit:
            case Field::GroupLowBits:
            case Field::Name:
            case Field::FrameName:
            case Field::PairedStrings:
            case Field::ChildIds:
            case Field::EmbeddedText: break;  // only in kinds numbered by place or not at all
        }
    }
}

// The pattern of a layout, or "" for one that holds text alone (shown as
// text throughout). Text fields after the last stored number and its
// separator are one free text to the end: the split then needs no guess at
// where one ends.
std::string patternOf(const id3::Layout& layout) {
    std::vector<Token> tokens;
    tokensOf(layout.steps, layout.count, tokens);
    size_t lastBinary = tokens.size();
    for (size_t i = 0; i < tokens.size(); ++i)
        if (tokens[i].binary) lastBinary = i;
    if (lastBinary == tokens.size()) return "";
    size_t tail = lastBinary + 1;
    if (tail < tokens.size() && tokens[tail].text == "_") ++tail;
    if (tail < tokens.size()) {
        tokens.resize(tail);
        tokens.push_back({"T", false});
    }
    std::string pattern;
    for (const Token& t : tokens) pattern += (pattern.empty() ? "" : " ") + t.text;
    return pattern;
}

std::string idText(uint32_t id) {
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8)
        if (char c = char((id >> shift) & 0xFF)) text += c;
    return text;
}

struct Table {
    std::vector<PropertyLabel> labels;
    std::vector<std::string> strings;  // the frames and patterns the labels point into

    Table() {
        // Every number the host header names; its frame is the first kind
        // that sends it, its pattern that kind's layout.
        std::vector<std::pair<uint32_t, const id3::Kind*>> owners;
#define ID3DUMP_NUMBER(name, number, label) owners.push_back({number, nullptr});
        VW_PROPERTIES(ID3DUMP_NUMBER)
#undef ID3DUMP_NUMBER
        strings.reserve(2 * owners.size());
        for (auto& [number, kind] : owners) {
            for (const id3::Kind& k : id3::kKinds)
                if (k.property == number) {
                    kind = &k;
                    break;
                }
            PropertyLabel entry{number, nullptr, VwPropertyLabel(number)};
            if (kind) {
                strings.push_back(idText(kind->id));
                entry.frame = strings.back().c_str();
                if (kind->numbering == id3::Numbering::Fixed) {
                    strings.push_back(patternOf(kind->layout));
                    if (!strings.back().empty()) entry.fields = strings.back().c_str();
                }
            }
            labels.push_back(entry);
        }
        std::sort(labels.begin(), labels.end(),
                  [](const PropertyLabel& a, const PropertyLabel& b) { return a.number < b.number; });
    }
};

const Table& table() {
    static const Table t;
    return t;
}

}  // namespace

const PropertyLabel* findProperty(uint32_t number) {
    const auto& labels = table().labels;
    auto it = std::lower_bound(labels.begin(), labels.end(), number,
                               [](const PropertyLabel& entry, uint32_t n) { return entry.number < n; });
    if (it == labels.end() || it->number != number) return nullptr;
    return &*it;
}

const PropertyLabel* propertiesBegin() { return table().labels.data(); }
const PropertyLabel* propertiesEnd() { return table().labels.data() + table().labels.size(); }

}  // namespace id3dump
