// How id3dump reads the fields the filter marks by its own display table,
// keyed by the rows of the table of kinds, and names what they hold.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "display.h"
#include "frames/kinds.h"
#include "names.h"

namespace {

using namespace id3dump;

// Fields as the marks give them: "|" between fields, "^" between values,
// every {n} the single character n: "ab|{3}|x^y".
std::vector<FieldValues> marked(const std::string& shape) {
    std::vector<FieldValues> fields{FieldValues{U""}};
    for (size_t i = 0; i < shape.size(); ++i) {
        if (shape[i] == '|') {
            fields.push_back(FieldValues{U""});
        } else if (shape[i] == '^') {
            fields.back().push_back(U"");
        } else if (shape[i] == '{') {
            size_t close = shape.find('}', i);
            fields.back().back() += static_cast<char32_t>(std::stoul(shape.substr(i + 1, close - i - 1)));
            i = close;
        } else {
            fields.back().back() += static_cast<char32_t>(static_cast<unsigned char>(shape[i]));
        }
    }
    return fields;
}

// The fields as one line: text in quotes (values joined by ^), bytes as hex,
// numbers as numbers, a character beyond ASCII as {n}.
std::string describe(const std::vector<ShownField>& fields) {
    std::string out;
    for (const ShownField& f : fields) {
        if (!out.empty()) out += ' ';
        switch (f.kind) {
            case ShownField::Text:
                out += '\'';
                for (size_t v = 0; v < f.values.size(); ++v) {
                    if (v) out += '^';
                    for (char32_t c : f.values[v])
                        out += c < 0x80 ? std::string(1, static_cast<char>(c)) : "{" + std::to_string(c) + "}";
                }
                out += '\'';
                break;
            case ShownField::Hex: out += "[" + f.hex + "]"; break;
            case ShownField::Number: out += std::to_string(f.number); break;
            case ShownField::Decibels: {
                char text[32];
                std::snprintf(text, sizeof text, "%.4fdB", f.decibels);
                out += text;
                break;
            }
        }
    }
    return out;
}

struct FieldCase {
    const char* what;
    uint32_t property;  // whose display reads the fields; 0: the named frame CHAP
    std::string fields;
    const char* expected;
};

const FieldCase kFieldCases[] = {
    // Pictures: a type byte between MIME type and description, whatever its value.
    {"picture", 78, "image/png|{3}|my cover", "'image/png' 3 'my cover'"},
    {"picture type 32 and a description of spaces", 78, "image/png|{32}|  ", "'image/png' 32 '  '"},
    {"picture cut before its type", 78, "image/png|", "'image/png' []"},
    // Counters are integers up to eight bytes; a code above 255 is no byte.
    {"play counter", 94, "{0}{0}{1}{0}", "256"},
    {"play counter of nine bytes", 94, "{1}{1}{1}{1}{1}{1}{1}{1}{1}", "[01 01 01 01 01 01 01 01 01]"},
    {"play counter of a unit", 94, "{256}", "'{256}'"},
    {"popularimeter, an e-mail with spaces", 95, "Windows Media Player 9 Series|{255}|{0}{0}{1}{2}",
     "'Windows Media Player 9 Series' 255 258"},
    {"registration", 82, "a b|{32}", "'a b' [20]"},
    // Repeats: bytes of value 32 are no separators; the space after the last is no field.
    {"event timing", 85, "{1}|{32}|{0}|", "[01] [20] [00]"},
    {"equalisation", 83, "{16}|{128}|{1}|{35}|{0}|{0}|{16}|", "[10] [80] [01] [23] [00] [00] [10]"},
    // The volume adjustment in dB; the first channel abuts the identification.
    {"volume adjustment", 99, "ab{1}|{255}{240}|{8}|{64}|", "'ab' [01] -0.0312dB [08] [40]"},
    {"volume adjustment, identification only", 99, "a b", "'a b'"},
    {"volume adjustment, no identification", 99, "{1}|{2}{0}|{8}|{64}|", "'' [01] 1.0000dB [08] [40]"},
    {"buffer size", 97, "{0}{16}{0}|{1}|{0}{0}{4}{0}", "4096 [01] 1024"},
    {"file identifier, printable", 151, "http://musicbrainz.org|a007 54f0", "'http://musicbrainz.org' 'a007 54f0'"},
    {"file identifier, binary", 151, "owner|{0}{1}{2}", "'owner' [00 01 02]"},
    // Comments: a description with spaces, a text with " / ".
    {"comment", 80, "ID3v1 Comment|a / b", "'ID3v1 Comment' 'a / b'"},
    {"comment, description of spaces", 80, "   | x", "'   ' ' x'"},
    {"lyrics", 153, "|one{10}two", "'' 'one\ntwo'"},
    {"genre values", 108, "(17)^Rock / Pop", "'(17)^Rock / Pop'"},
    // A chapter: element id, times in milliseconds, offsets, the title's values.
    {"chapter", 0, "ch 1|{0}{0}{0}{0}|{0}{0}{39}{16}|{255}{255}{255}{255}|{255}{255}{255}{255}|Intro / A^B",
     "'ch 1' 0 10000 [ff ff ff ff] [ff ff ff ff] 'Intro / A^B'"},
};

TEST(Display, ReadsTheMarkedFields) {
    for (const FieldCase& c : kFieldCases) {
        const Display& display = c.property ? *findProperty(c.property)->display : namedFrameDisplay("CHAP");
        EXPECT_EQ(describe(shownFields(display, marked(c.fields))), c.expected) << c.what;
    }
}

std::string idText(uint32_t id) {
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8)
        if (char c = char((id >> shift) & 0xFF)) text += c;
    return text;
}

bool separates(const id3::Step* steps, size_t count) {
    for (size_t i = 0; i < count; ++i)
        if (steps[i].field == id3::Field::Space || steps[i].field == id3::Field::SpacedRest ||
            steps[i].field == id3::Field::PairedStrings || steps[i].field == id3::Field::Group ||
            (steps[i].inner && separates(steps[i].inner, steps[i].innerCount)))
            return true;
    return false;
}

// Every kind of several fields has its display, with a field for each its
// layout sends before any repeat.
TEST(Display, EveryKindOfSeveralFieldsIsShown) {
    for (const id3::Kind& kind : id3::kKinds) {
        if (!separates(kind.layout.steps, kind.layout.count)) continue;
        const std::string frame = idText(kind.id ? kind.id : kind.alias);
        const PropertyInfo* info = findProperty(kind.property);
        const Display& display = kind.namedById || !info ? namedFrameDisplay(frame) : *info->display;
        EXPECT_FALSE(display.oneField()) << frame;
    }
    for (const char* named : {"CHAP", "CTOC", "TCMP", "GRP1", "MVI", "TXYZ", "WXYZ"})
        EXPECT_TRUE(isNamedFrameId(std::u32string(named, named + std::strlen(named)))) << named;
    for (const char* described : {"MOOD", "ABCD", "GRP", "tcmp", "TXXXX"})
        EXPECT_FALSE(isNamedFrameId(std::u32string(described, described + std::strlen(described)))) << described;
    EXPECT_STREQ(namedFrameDisplay("CHAP").label, "chapter");
    // Where ID3v2.4 moved a number, both frames are known.
    EXPECT_EQ(findProperty(150)->frame, "TYER");
    EXPECT_EQ(findProperty(150)->frameV24, "TDRC");
    EXPECT_EQ(findProperty(130)->frameV24, "TDOR");
    EXPECT_TRUE(findProperty(118)->display->oneField());
}

}  // namespace

// ------------------------------------------------------------ names

namespace id3dump_names {

using namespace id3dump;

std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& name : names) out += (out.empty() ? "" : "|") + name;
    return out;
}

TEST(GenreNames, NumbersInAContentType) {
    struct Case {
        const char32_t* value;
        const char* names;
    } cases[] = {
        {U"(17)", "Rock"},
        {U"17", "Rock"},
        {U"17 52", "Rock|Electronic"},
        {U"(17)(52)Rock", "Rock|Electronic"},
        {U"(RX)(CR)(0)", "Remix|Cover|Blues"},
        {U"Rock 17", ""},                      // a number after a word is the word's
        {U"Top 40", ""},
        {U"((17)", ""},                        // "((" is a parenthesis of the text
        {U"(17", ""},                          // not closed
        {U"(1234)", ""},                       // too long for a genre number
        {U"(192)(255)", ""},                   // beyond the list
        {U"0017", ""},
        {U"", ""},
        {U"(17) Rock", "Rock"},
    };
    for (const Case& c : cases) {
        std::u32string value(c.value);
        EXPECT_EQ(joined(genreNames(value)), c.names) << std::string(value.begin(), value.end());
    }
}

TEST(GenreNames, GenresAsPlayersReadThem) {
    struct Case {
        std::vector<std::u32string> values;
        const char* genres;
    } cases[] = {
        {{U"(17)"}, "Rock"},
        {{U"17"}, "Rock"},
        {{U"(17)Rock"}, "Rock"},
        {{U"(4)Eurodisco"}, "Disco|Eurodisco"},
        {{U"(17)(52)"}, "Rock|Electronic"},
        {{U"Rock", U"Pop"}, "Rock|Pop"},
        {{U"((foo)"}, "(foo)"},
        {{U"Top 40"}, "Top 40"},
        {{U"999"}, "999"},
        {{U""}, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(joined(genresOf(c.values)), c.genres) << c.genres;
}

TEST(GenreNames, EveryNumberOfTheListHasAName) {
    for (unsigned n = 0; n < GenreCount; ++n) {
        ASSERT_NE(genreName(n), nullptr) << n;
        EXPECT_NE(std::string(genreName(n)), "") << n;
    }
    EXPECT_EQ(genreName(GenreCount), nullptr);
    EXPECT_STREQ(genreName(17), "Rock");
    EXPECT_STREQ(genreName(80), "Folk");
    EXPECT_STREQ(genreName(191), "Psybient");
    EXPECT_STREQ(pictureTypeName(3), "Cover (front)");
    EXPECT_EQ(pictureTypeName(PictureTypeCount), nullptr);
}

TEST(Durations, MinutesAndHours) {
    EXPECT_EQ(durationText(0), "0:00.000");
    EXPECT_EQ(durationText(205000), "3:25.000");
    EXPECT_EQ(durationText(3723500), "1:02:03.500");
}

}  // namespace id3dump_names
