// How id3dump splits a property's characters into text and byte fields.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "fields.h"
#include "display.h"
#include "labels.h"
#include "names.h"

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

// The split as one line: text in quotes, bytes as hex, separators as _.
std::string describe(const std::u32string& value, const std::vector<FieldSpan>& spans) {
    std::string out;
    for (const FieldSpan& span : spans) {
        if (!out.empty()) out += ' ';
        switch (span.kind) {
            case FieldKind::Separator: out += '_'; break;
            case FieldKind::Text:
                out += '\'';
                for (size_t i = span.begin; i < span.end; ++i) out += static_cast<char>(value[i]);
                out += '\'';
                break;
            case FieldKind::Bytes:
                out += '[';
                for (size_t i = span.begin; i < span.end; ++i) {
                    char hex[8];
                    std::snprintf(hex, sizeof hex, i == span.begin ? "%02x" : " %02x", static_cast<unsigned>(value[i]));
                    out += hex;
                }
                out += ']';
                break;
        }
    }
    return out;
}

struct SplitCase {
    const char* what;
    const char* pattern;
    std::string value;
    const char* expected;  // null: the characters do not fit
};

const SplitCase kSplitCases[] = {
    // Pictures: a type byte between MIME type and description, whatever its value.
    {"picture", "t _ b1 _ T", "image/png{32}{3}{32}my cover", "'image/png' _ [03] _ 'my cover'"},
    {"picture type 32", "t _ b1 _ T", "image/png{32}{32}{32}cover", "'image/png' _ [20] _ 'cover'"},
    {"picture without MIME type", "t _ b1 _ T", "{32}{3}{32}x", "'' _ [03] _ 'x'"},
    {"picture skipped", "t _ b1 _ T", "", nullptr},
    {"picture cut before its type", "t _ b1 _ T", "image/png{32}{32}", "'image/png' _ [] _ ''"},
    // Counters are bytes throughout; a code above 255 cannot be a byte.
    {"play counter", "B", "{0}{0}{1}{0}", "[00 00 01 00]"},
    {"play counter of spaces", "B", "{32}{32}", "[20 20]"},
    {"play counter, no byte", "B", "{256}", nullptr},
    {"empty play counter", "B", "", "[]"},
    // An e-mail with spaces and a counter without: the longest text fits.
    {"popularimeter", "w _ b1 _ B", "Windows Media Player 9 Series{32}{255}{32}{0}{0}{1}{2}",
     "'Windows Media Player 9 Series' _ [ff] _ [00 00 01 02]"},
    {"popularimeter rating 32", "w _ b1 _ B", "a@b{32}{32}{32}{5}", "'a@b' _ [20] _ [05]"},
    // Full widths first; a symbol of value 32 is still the symbol.
    {"registration", "w _ b1", "a b{32}{32}", "'a b' _ [20]"},
    {"registration without symbol", "w _ b1", "owner{32}", "'owner' _ []"},
    {"audio encryption", "w _ b2 _ b2", "own{32}{0}{16}{32}{0}{32}", "'own' _ [00 10] _ [00 20]"},
    {"audio encryption cut short", "w _ b2 _ b2", "o p{32}{32}", "'o p' _ [] _ []"},
    // Spaced rest and repeated groups: bytes of value 32 are not separators.
    {"event timing", "(b1 _)", "{1}{32}{0}{32}{32}{32}{16}{32}", "[01] _ [00] _ [20] _ [10] _"},
    {"event timing, one byte body", "(b1 _)", "", ""},
    {"equalisation", "b1 _ (b1 _ b1 _ b1 _)", "{16}{32}{128}{32}{1}{32}{35}{32}{0}{32}{0}{32}{16}{32}",
     "[10] _ [80] _ [01] _ [23] _ [00] _ [00] _ [10] _"},
    {"equalisation, last group cut", "b1 _ (b1 _ b1 _ b1 _)", "{16}{32}{128}{32}{1}{32}{32}",
     "[10] _ [80] _ [01] _ [] _"},
    {"volume adjustment", "t (b1 _ b2 _ b1 _ b1 _)", "ab{1}{32}{255}{240}{32}{8}{32}{64}{32}",
     "'ab' [01] _ [ff f0] _ [08] _ [40] _"},
    {"volume adjustment, no identification", "t (b1 _ b2 _ b1 _ b1 _)", "{1}{32}{255}{240}{32}{8}{32}{64}{32}",
     "'' [01] _ [ff f0] _ [08] _ [40] _"},
    {"volume adjustment, group cut", "t (b1 _ b2 _ b1 _ b1 _)", "ab{1}{32}{32}{32}{32}", "'ab' [01] _ [] _ [] _ [] _"},
    {"equalisation v2.4", "b1 _ t _ (b2 _ b2 _)", "{1}{32}my eq{32}{3}{232}{32}{0}{10}{32}",
     "[01] _ 'my eq' _ [03 e8] _ [00 0a] _"},
    {"buffer size", "b3 _ b1 _ b4", "{0}{16}{0}{32}{1}{32}{0}{0}{4}{0}", "[00 10 00] _ [01] _ [00 00 04 00]"},
    {"buffer size, two bytes", "b3 _ b1 _ b4", "{0}{16}{32}{32}", "[00 10] _ [] _ []"},
    {"reverb, bytes of 32", "b2 _ b2 _ b1 _ b1 _ b1 _ b1 _ b1 _ b1 _ b1 _ b1",
     "{32}{32}{32}{32}{32}{32}{32}{32}{32}{32}{32}{32}{32}{32}{32}{32}{32}{32}{32}{32}{32}",
     "[20 20] _ [20 20] _ [20] _ [20] _ [20] _ [20] _ [20] _ [20] _ [20] _ [20]"},
    {"location table", "b2 _ b3 _ b3 _ B", "{0}{1}{32}{0}{0}{2}{32}{0}{0}{3}{32}{4}{4}",
     "[00 01] _ [00 00 02] _ [00 00 03] _ [04 04]"},
    // A file identifier: text when printable, else bytes.
    {"file identifier, printable", "t _ X", "http://musicbrainz.org{32}a007-54f0", "'http://musicbrainz.org' _ 'a007-54f0'"},
    {"file identifier, binary", "t _ X", "owner{32}{0}{1}{2}", "'owner' _ [00 01 02]"},
    {"commercial", "t _ t8 _ t _ b1 _ T", "$10{32}20240101{32}http://x{32}{2}{32}Seller{32}Desc{32}image/png",
     "'$10' _ '20240101' _ 'http://x' _ [02] _ 'Seller Desc image/png'"},
    {"seek point index", "b4 _ b4 _ b2 _ b1 _ (b1 _)",
     "{0}{0}{0}{1}{32}{0}{0}{0}{2}{32}{0}{2}{32}{8}{32}{9}{32}{10}{32}",
     "[00 00 00 01] _ [00 00 00 02] _ [00 02] _ [08] _ [09] _ [0a] _"},
    // Characters that fit no split.
    {"separator missing", "b1 _ B", "{1}{2}{3}", nullptr},
    {"trailing characters", "w _ b1", "ab", nullptr},
};

TEST(SplitFields, CasesTable) {
    for (const SplitCase& c : kSplitCases) {
        std::u32string value = chars(c.value);
        std::vector<FieldSpan> spans;
        bool fits = splitFields(c.pattern, value, spans);
        if (!c.expected) {
            EXPECT_FALSE(fits) << c.what << ": " << describe(value, spans);
            EXPECT_TRUE(spans.empty()) << c.what;
            continue;
        }
        ASSERT_TRUE(fits) << c.what;
        EXPECT_EQ(describe(value, spans), c.expected) << c.what;
        // Every character lies in exactly one field, in order.
        size_t at = 0;
        for (const FieldSpan& span : spans) {
            EXPECT_EQ(span.begin, at) << c.what;
            at = span.end;
        }
        EXPECT_EQ(at, value.size()) << c.what;
    }
}

TEST(SplitFields, MalformedPatternsAreRefused) {
    const char* bad[] = {"",     "q",       "b",      "b0",     "b65",       "T _",     "B b1", "(b1)",
                         "(b1 _", "b1 _)", "((b1 _) _)", "(t _)", "(T _)", "_2", "t0", nullptr};
    for (const char** p = bad; *p; ++p) {
        EXPECT_FALSE(validFieldPattern(*p)) << "'" << *p << "'";
        std::vector<FieldSpan> spans;
        EXPECT_FALSE(splitFields(*p, chars("{1}{32}{2}"), spans)) << "'" << *p << "'";
    }
    EXPECT_FALSE(validFieldPattern(nullptr));
}

TEST(SplitFields, EveryPatternInTheLabelTableIsWellFormed) {
    int patterns = 0;
    for (const PropertyLabel* p = propertiesBegin(); p != propertiesEnd(); ++p) {
        if (!p->fields) continue;
        patterns++;
        EXPECT_TRUE(validFieldPattern(p->fields)) << p->frame << ": '" << p->fields << "'";
    }
    EXPECT_GE(patterns, 19);
    // Text frames and ID3v1 fields stay text.
    for (uint32_t number : {80u, 105u, 118u, 132u, 139u, 150u, 153u, 156u}) EXPECT_EQ(findProperty(number)->fields, nullptr);
}

TEST(SplitFields, LongValuesFinish) {
    // A spaced rest of 200,000 bytes: the split is linear, not recursive.
    std::u32string spaced;
    for (int i = 0; i < 200000; ++i) {
        spaced += static_cast<char32_t>(i % 7 == 0 ? 32 : i % 251);
        spaced += U' ';
    }
    std::vector<FieldSpan> spans;
    ASSERT_TRUE(splitFields("(b1 _)", spaced, spans));
    EXPECT_EQ(spans.size(), spaced.size());

    // Text of nothing but spaces before a fixed tail that never fits: the
    // search gives up, in bounded time, rather than trying every split.
    std::u32string spaces(100000, U' ');
    EXPECT_FALSE(splitFields("t _ t8 _ t _ b1 _ b1", spaces + U"\x100", spans));
    EXPECT_TRUE(spans.empty());
}

}  // namespace

// ------------------------------------------------------------ display

namespace id3dump_display {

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
        {U"17 52", "Rock|Electronic"},        // ID3v2.4 values, joined by the filter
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

TEST(ShowFields, IntegersOnlyAtTheirFullWidth) {
    // A buffer size cut short by the end of its frame stays hex: two of its
    // three bytes make no number.
    const PropertyLabel* rbuf = findProperty(97);
    ASSERT_NE(rbuf, nullptr);
    std::vector<ShownField> fields;
    ASSERT_TRUE(showFields(rbuf, 97, std::u32string({0, 16, 0, U' ', 1, U' ', 0, 0, 4, 0}), fields));
    ASSERT_EQ(fields.size(), 5u);
    EXPECT_EQ(fields[0].kind, ShownField::Number);
    EXPECT_EQ(fields[0].number, 4096u);
    EXPECT_EQ(fields[2].kind, ShownField::Hex);
    EXPECT_EQ(fields[2].hex, "01");
    EXPECT_EQ(fields[4].number, 1024u);
    ASSERT_TRUE(showFields(rbuf, 97, std::u32string({0, 16, U' ', U' '}), fields));
    EXPECT_EQ(fields[0].kind, ShownField::Hex);
    EXPECT_EQ(fields[0].hex, "00 10");
    // A play count of more than eight bytes is no 64-bit number.
    const PropertyLabel* pcnt = findProperty(94);
    ASSERT_TRUE(showFields(pcnt, 94, std::u32string(9, 1), fields));
    EXPECT_EQ(fields[0].kind, ShownField::Hex);
    ASSERT_TRUE(showFields(pcnt, 94, std::u32string(8, 0xFF), fields));
    EXPECT_EQ(fields[0].number, UINT64_MAX);
    // Text throughout: no fields.
    EXPECT_FALSE(showFields(findProperty(118), 118, U"Title", fields));
    EXPECT_TRUE(fields.empty());
}

}  // namespace id3dump_display
