// How id3dump splits a property's characters into the fields of its plan,
// read from the layouts of the table of kinds, and names what they hold.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "names.h"
#include "plan.h"

namespace {

using namespace id3dump;

// Text as characters, every {n} as the single character n: "ab{3}{32}".
std::u32string chars(const std::string& shape) {
    std::u32string out;
    for (size_t i = 0; i < shape.size(); ++i) {
        if (shape[i] == '{') {
            size_t close = shape.find('}', i);
            out += static_cast<char32_t>(std::stoul(shape.substr(i + 1, close - i - 1)));
            i = close;
        } else {
            out += static_cast<char32_t>(static_cast<unsigned char>(shape[i]));
        }
    }
    return out;
}

// The split as one line: text in quotes, bytes as hex, numbers as numbers,
// separators as _.
std::string describe(const std::vector<ShownField>& fields) {
    std::string out;
    for (const ShownField& f : fields) {
        if (!out.empty()) out += ' ';
        switch (f.kind) {
            case ShownField::Separator: out += '_'; break;
            case ShownField::Text:
                out += '\'';
                for (char32_t c : f.text) out += static_cast<char>(c);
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

const FieldPlan& planOfNumber(uint32_t number) {
    const PropertyInfo* info = findProperty(number);
    static const FieldPlan none;
    return info && info->plan ? *info->plan : none;
}

struct SplitCase {
    const char* what;
    uint32_t property;  // whose plan splits the value; 0: the named frame CHAP
    std::string value;
    const char* expected;  // null: the characters do not fit
};

const SplitCase kSplitCases[] = {
    // Pictures: a type byte between MIME type and description, whatever its value.
    {"picture", 78, "image/png{32}{3}{32}my cover", "'image/png' _ 3 _ 'my cover'"},
    {"picture type 32", 78, "image/png{32}{32}{32}cover", "'image/png' _ 32 _ 'cover'"},
    {"picture without MIME type", 78, "{32}{3}{32}x", "'' _ 3 _ 'x'"},
    {"ID3v2.2 picture: an image format", 78, "PNG{32}{3}{32}x", "'PNG' _ 3 _ 'x'"},
    {"picture skipped", 78, "", nullptr},
    {"picture cut before its type", 78, "image/png{32}{32}", "'image/png' _ [] _ ''"},
    // Counters are integers up to eight bytes; a code above 255 cannot be a byte.
    {"play counter", 94, "{0}{0}{1}{0}", "256"},
    {"play counter of spaces", 94, "{32}{32}", "8224"},
    {"play counter of nine bytes", 94, "{1}{1}{1}{1}{1}{1}{1}{1}{1}", "[01 01 01 01 01 01 01 01 01]"},
    {"empty play counter", 94, "", "[]"},
    // An e-mail with spaces and a counter without: the longest text that fits.
    {"popularimeter", 95, "Windows Media Player 9 Series{32}{255}{32}{0}{0}{1}{2}",
     "'Windows Media Player 9 Series' _ 255 _ 258"},
    {"popularimeter rating 32", 95, "a@b{32}{32}{32}{5}", "'a@b' _ 32 _ 5"},
    // Full widths first; a symbol of value 32 is still the symbol.
    {"registration", 82, "a b{32}{32}", "'a b' _ [20]"},
    {"registration without symbol", 82, "owner{32}", "'owner' _ []"},
    {"audio encryption", 77, "own{32}{0}{16}{32}{0}{32}", "'own' _ 16 _ 32"},
    {"audio encryption cut short", 77, "o p{32}{32}", "'o p' _ [] _ []"},
    // Spaced rest and repeated groups: bytes of value 32 are not separators.
    {"event timing", 85, "{1}{32}{0}{32}{32}{32}{16}{32}", "[01] _ [00] _ [20] _ [10] _"},
    {"event timing, one byte body", 85, "", ""},
    {"equalisation", 83, "{16}{32}{128}{32}{1}{32}{35}{32}{0}{32}{0}{32}{16}{32}",
     "[10] _ [80] _ [01] _ [23] _ [00] _ [00] _ [10] _"},
    {"equalisation, last group cut", 83, "{16}{32}{128}{32}{1}{32}{32}", "[10] _ [80] _ [01] _ [] _"},
    // The volume adjustment in dB: a signed number of 1/512 dB.
    {"volume adjustment", 99, "ab{1}{32}{255}{240}{32}{8}{32}{64}{32}", "'ab' [01] _ -0.0312dB _ [08] _ [40] _"},
    {"volume adjustment, no identification", 99, "{1}{32}{2}{0}{32}{8}{32}{64}{32}", "'' [01] _ 1.0000dB _ [08] _ [40] _"},
    {"volume adjustment, group cut", 99, "ab{1}{32}{32}{32}{32}", "'ab' [01] _ [] _ [] _ [] _"},
    {"equalisation v2.4", 84, "{1}{32}my eq{32}{3}{232}{32}{0}{10}{32}", "[01] _ 'my eq' _ [03 e8] _ [00 0a] _"},
    {"buffer size", 97, "{0}{16}{0}{32}{1}{32}{0}{0}{4}{0}", "4096 _ [01] _ 1024"},
    {"buffer size cut short: no integer of two bytes", 97, "{0}{16}{32}{32}", "[00 10] _ [] _ []"},
    {"reverb, bytes of 32", 100, "{32}{32}{32}{32}{32}{32}{32}{32}{32}{32}{32}{32}{32}{32}{32}{32}{32}{32}{32}{32}{32}",
     "[20 20] _ [20 20] _ [20] _ [20] _ [20] _ [20] _ [20] _ [20] _ [20] _ [20]"},
    {"location table", 91, "{0}{1}{32}{0}{0}{2}{32}{0}{0}{3}{32}{4}{4}", "1 _ 2 _ 3 _ [04 04]"},
    // A file identifier: text when printable, else bytes.
    {"file identifier, printable", 151, "http://musicbrainz.org{32}a007-54f0", "'http://musicbrainz.org' _ 'a007-54f0'"},
    {"file identifier, binary", 151, "owner{32}{0}{1}{2}", "'owner' _ [00 01 02]"},
    {"commercial", 81, "$10{32}20240101{32}http://x{32}{2}{32}Seller{32}Desc{32}image/png",
     "'$10' _ '20240101' _ 'http://x' _ [02] _ 'Seller' _ 'Desc' _ 'image/png'"},
    {"seek point index", 79, "{0}{0}{0}{1}{32}{0}{0}{0}{2}{32}{0}{2}{32}{8}{32}{9}{32}{10}{32}",
     "1 _ 2 _ 2 _ 8 _ [09] _ [0a] _"},
    // Comments and lyrics: the description, then the text, which may hold spaces.
    {"comment", 80, "{32}two words", "'' _ 'two words'"},
    {"comment with a description", 80, "iTunNORM{32}{32}0000", "'iTunNORM' _ ' 0000'"},
    {"lyrics", 153, "{32}one{10}two", "'' _ 'one\ntwo'"},
    // A chapter: element id, times in milliseconds, offsets, the title.
    {"chapter", 0, "ch1{32}{0}{0}{0}{0}{32}{0}{0}{39}{16}{32}{255}{255}{255}{255}{32}{255}{255}{255}{255}{32}Intro",
     "'ch1' _ 0 _ 10000 _ [ff ff ff ff] _ [ff ff ff ff] _ 'Intro'"},
    // Characters that fit no split.
    {"separator missing", 85, "{1}{2}{3}", nullptr},
    {"trailing characters", 82, "ab", nullptr},
};

TEST(SplitFields, CasesTable) {
    for (const SplitCase& c : kSplitCases) {
        const FieldPlan* plan = c.property ? &planOfNumber(c.property) : namedFramePlan("CHAP");
        ASSERT_NE(plan, nullptr) << c.what;
        ASSERT_FALSE(plan->fields.empty()) << c.what;
        std::vector<ShownField> fields;
        bool fits = splitFields(*plan, chars(c.value), fields);
        if (!c.expected) {
            EXPECT_FALSE(fits) << c.what << ": " << describe(fields);
            EXPECT_TRUE(fields.empty()) << c.what;
            continue;
        }
        ASSERT_TRUE(fits) << c.what;
        EXPECT_EQ(describe(fields), c.expected) << c.what;
    }
}

TEST(SplitFields, PlansFollowTheTableOfKinds) {
    // Text frames and URLs are text throughout; genres, lengths and people
    // lists are one text field with a reading of its own.
    for (uint32_t number : {105u, 118u, 132u, 139u, 150u, 156u}) EXPECT_EQ(findProperty(number)->plan, nullptr) << number;
    const struct {
        uint32_t number;
        Show show;
    } readings[] = {{108, Show::Genre}, {122, Show::Milliseconds}, {116, Show::People}, {123, Show::People}};
    for (const auto& r : readings) {
        const FieldPlan* plan = findProperty(r.number)->plan;
        ASSERT_NE(plan, nullptr) << r.number;
        EXPECT_TRUE(plan->textThroughout()) << r.number;
        EXPECT_EQ(plan->fields[0].show, r.show) << r.number;
    }
    // Where ID3v2.4 moved a number, both frames are known.
    EXPECT_EQ(findProperty(150)->frame, "TYER");
    EXPECT_EQ(findProperty(150)->frameV24, "TDRC");
    EXPECT_EQ(findProperty(130)->frameV24, "TDOR");
    EXPECT_EQ(findProperty(118)->frameV24, "TIT2");
    EXPECT_EQ(namedFramePlan("TCMP"), nullptr);
}

TEST(SplitFields, LongValuesFinish) {
    // A spaced rest of 200,000 bytes and a words field before a fixed tail
    // among 100,000 spaces: one pass each, never a search.
    std::u32string spaced;
    for (int i = 0; i < 200000; ++i) {
        spaced += static_cast<char32_t>(i % 7 == 0 ? 32 : i % 251);
        spaced += U' ';
    }
    std::vector<ShownField> fields;
    ASSERT_TRUE(splitFields(planOfNumber(85), spaced, fields));
    EXPECT_EQ(fields.size(), spaced.size());
    std::u32string spaces(100000, U' ');
    EXPECT_FALSE(splitFields(planOfNumber(82), spaces + U"\x100", fields));
    EXPECT_TRUE(fields.empty());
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
