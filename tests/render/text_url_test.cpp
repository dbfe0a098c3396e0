// Text-information and URL-link frames: the number of every id, the text
// encodings, values split at terminators, and URL bodies sent byte by byte.
#include <gtest/gtest.h>

#include "internals.h"
#include "render_support.h"

using namespace testhost;
using namespace rendertest;

namespace {

struct Numbered {
    uint32_t number;
    const char* id4;
    const char* id3;  // null: no three-letter id
};

// Rows with a null three-letter id are left out of the version 2 tag; the number in each row is
// the same for both ids.
const Numbered kTextNumbers[] = {
    {105, "TALB", "TAL"}, {106, "TBPM", "TBP"}, {107, "TCOM", "TCM"}, {108, "TCON", "TCO"}, {109, "TCOP", "TCR"},
    {110, "TDAT", "TDA"}, {111, "TDLY", "TDY"}, {112, "TENC", "TEN"}, {113, "TEXT", "TXT"}, {114, "TFLT", "TFT"},
    {115, "TIME", "TIM"}, {116, "TIPL", nullptr}, {117, "TIT1", "TT1"}, {118, "TIT2", "TT2"}, {119, "TIT3", "TT3"},
    {120, "TKEY", "TKE"}, {121, "TLAN", "TLA"}, {122, "TLEN", "TLE"}, {123, "TMCL", nullptr}, {124, "TMOO", nullptr},
    {125, "TMED", "TMT"}, {126, "TOAL", "TOT"}, {127, "TOFN", "TOF"}, {128, "TOLY", "TOL"}, {129, "TOPE", "TOA"},
    {130, "TORY", "TOR"}, {131, "TOWN", nullptr}, {132, "TPE1", "TP1"}, {133, "TPE2", "TP2"}, {134, "TPE3", "TP3"},
    {135, "TPE4", "TP4"}, {136, "TPOS", "TPA"}, {137, "TPRO", nullptr}, {138, "TPUB", "TPB"}, {139, "TRCK", "TRK"},
    {140, "TRDA", "TRD"}, {141, "TRSN", nullptr}, {142, "TRSO", nullptr}, {143, "TSIZ", "TSI"}, {144, "TSRC", "TRC"},
    {145, "TSOA", nullptr}, {146, "TSOP", nullptr}, {147, "TSOT", nullptr}, {148, "TSSE", "TSS"}, {149, "TSST", nullptr},
    {150, "TYER", "TYE"},
};

const Numbered kUrlNumbers[] = {
    {154, "WCOM", "WCM"}, {155, "WCOP", "WCP"}, {156, "WOAF", "WAF"}, {157, "WOAR", "WAR"},
    {158, "WOAS", "WAS"}, {159, "WORS", nullptr}, {160, "WPAY", nullptr}, {161, "WPUB", "WPB"},
};

// Every id of a table in one tag, each frame holding one letter: the frames
// are numbered 1, 2, ... and each property carries its kind's number.
template <size_t N>
void checkNumbering(const Numbered (&table)[N], int version, bool urls) {
    // The file and its expected trace are built in the same pass, so a skipped row is missing from
    // both.
    std::vector<TagItem> frames;
    Out expected;
    expected.section();
    // Counts the frames written, not the table rows. In version 2 the row for TIPL is skipped, so
    // TT1 gets tag id 12 although it stands in the thirteenth row.
    int tagId = 0;
    for (const Numbered& row : table) {
        const char* id = version == 2 ? row.id3 : row.id4;
        if (!id) continue;
        // Neighbouring frames hold different letters, so content sent under the wrong property
        // shows up. The first frame holds 'a', and so does the twenty-seventh.
        const std::string letter(1, char('a' + tagId % 26));
        // A URL body has no encoding byte, so the letter is the whole body.
        frames.push_back(urls ? frame(id, str(letter)) : text(id, letter));
        // Raised after the letter is chosen and before the property is expected, so letters start
        // at 'a' while tag ids start at 1.
        ++tagId;
        expected.property(tagId, row.number, Out().chars(letter)).frameBreak();
    }
    expected.endBreak();
    const std::string label = std::string(urls ? "URL" : "text") + " ids, version " + std::to_string(version);
    SessionResult run = runFile(tagOf(TagShape(version), frames), label);
    expectTrace(run.trace(), expected, label);
}

TEST(TextAndUrlNumbers, EveryIdOfBothTablesInEveryVersion) {
    for (int version : {2, 3, 4}) {
        checkNumbering(kTextNumbers, version, false);
        checkNumbering(kUrlNumbers, version, true);
    }
}

// ------------------------------------------------------------- text bodies

TEST(TextFrames, SingleByteValues) {
    // Encoding 0 sends one character for each byte and makes no character set call. A join belongs
    // between two values that hold something, not at each 0 byte: the zeros before "Rock", between
    // it and "Pop", and after "Pop" give a single join. In the body of nine zeros the first is the
    // encoding byte and the other eight are empty values.
    checkFrames({
        {"one value", 3, "TIT2", Bytes{0} + str("Song"), prop(118, Out().chars("Song"))},
        {"three-letter id", 2, "TT2", Bytes{0} + str("Song"), prop(118, Out().chars("Song"))},
        {"playlist delay", 2, "TDY", Bytes{0} + str("5"), prop(111, Out().chars("5"))},
        {"ISRC", 2, "TRC", Bytes{0} + str("X"), prop(144, Out().chars("X"))},
        {"two values with terminators", 4, "TCON", Bytes{0} + cstr("Rock") + cstr("Pop"),
         prop(108, Out().chars("Rock").join().chars("Pop"))},
        {"empty values add nothing", 4, "TCON", Bytes{0, 0} + cstr("Rock") + Bytes{0, 0} + str("Pop") + Bytes{0, 0, 0},
         prop(108, Out().chars("Rock").join().chars("Pop"))},
        {"three values", 4, "TPE1", Bytes{0} + cstr("A") + cstr("B") + str("C"),
         prop(132, Out().chars("A").join().chars("B").join().chars("C"))},
        {"a terminator at the end is not sent", 3, "TALB", Bytes{0} + cstr("Album"), prop(105, Out().chars("Album"))},
        {"the encoding byte alone", 3, "TIT2", {0}, prop(118, Out())},
        {"encoding and zero padding", 3, "TIT2", Bytes(9, 0), prop(118, Out())},
        {"a body of length 0", 3, "TIT2", {}, prop(118, Out())},
    });
}

TEST(TextFrames, SixteenBitValues) {
    // The switch to Unicode and back is expected even when no value follows the encoding byte.
    // Byte order is settled for each value on its own: after the little-endian "A" (FF FE 41 00),
    // the unmarked bytes 00 42 are read as big-endian 'B', so the first mark does not carry over.
    // A terminator is a whole zero unit, and an odd byte left at the end is dropped.
    checkFrames({
        {"encoding 1, second value with its own mark", 3, "TPE1", Bytes{1} + le16z(u"Ab") + be16z(u"Cd"),
         prop(132, Out().unicode().chars("Ab").join().chars("Cd").latin())},
        {"encoding 1, unmarked second value is big-endian", 3, "TPE1", Bytes{1} + le16z(u"A") + rawBe16(u"B"),
         prop(132, Out().unicode().chars("A").join().chars("B").latin())},
        {"encoding 2, big-endian without a mark", 4, "TIT2", Bytes{2} + rawBe16(u"Hi"),
         prop(118, Out().unicode().chars("Hi").latin())},
        {"encoding 2, two values", 4, "TCON", Bytes{2} + rawBe16(u"Rock") + Bytes{0, 0} + rawBe16(u"Pop") + Bytes{0, 0},
         prop(108, Out().unicode().chars("Rock").join().chars("Pop").latin())},
        {"empty values and padding add nothing", 3, "TPE1",
         Bytes{1} + Bytes{0, 0} + le16z(u"A") + Bytes{0, 0} + le16z(u"B") + Bytes{0, 0, 0, 0},
         prop(132, Out().unicode().chars("A").join().chars("B").latin())},
        {"a lone last byte is no value", 3, "TPE1", Bytes{1} + le16z(u"A") + Bytes{0x42},
         prop(132, Out().unicode().chars("A").latin())},
        {"an unusual encoding byte is 16-bit", 3, "TIT2", Bytes{7} + be16(u"x"), prop(118, Out().unicode().chars("x").latin())},
        {"the encoding byte alone", 3, "TIT2", {1}, prop(118, Out().unicode().latin())},
        {"encoding 2 alone", 4, "TIT2", {2}, prop(118, Out().unicode().latin())},
    });
}

TEST(TextFrames, Utf8Values) {
    // Puts the encoding byte 3 in front, so that the cases show just the text bytes.
    auto utf8 = [](const Bytes& text) { return Bytes{3} + text; };
    // A sequence cut short gives one U+FFFD for the part that was valid so far: E2 82 before 'a'
    // gives FFFD, 'a'. Bytes that can't begin or continue a valid sequence give one each, so E0 80
    // 80 gives three, because 80 may not follow E0. A 0 byte is not swallowed by an unfinished
    // sequence: in E2 82 00 'b' it still ends the value, and 'b' is joined as the next one. Code
    // points above U+FFFF go out as surrogate pairs, so F0 9F 98 80 is expected as D83D DE00.
    checkFrames({
        {"ASCII with a terminator", 4, "TIT2", utf8(cstr("ABCD")), prop(118, Out().unicode().chars("ABCD").latin())},
        {"two- three- and four-byte sequences", 4, "TIT2",
         utf8({0xC3, 0xA9, 0xE2, 0x82, 0xAC, 0xF0, 0x9F, 0x98, 0x80}),
         prop(118, Out().unicode().units({0xE9, 0x20AC, 0xD83D, 0xDE00}).latin())},
        {"a leading byte-order mark is skipped", 4, "TIT2", utf8(Bytes{0xEF, 0xBB, 0xBF} + str("a")),
         prop(118, Out().unicode().chars("a").latin())},
        {"a line feed is a break", 4, "TIT2", utf8(str("a\nb")), prop(118, Out().unicode().chars("a").lb().chars("b").latin())},
        {"values split at 0 bytes", 4, "TCON", utf8(cstr("Rock") + Bytes{0} + cstr("Pop")),
         prop(108, Out().unicode().chars("Rock").join().chars("Pop").latin())},
        {"each value skips its own mark", 4, "TCON", utf8(cstr("a") + Bytes{0xEF, 0xBB, 0xBF} + str("b")),
         prop(108, Out().unicode().chars("a").join().chars("b").latin())},
        {"truncated sequence at the end of the body", 4, "TIT2", utf8({'a', 0xC3}),
         prop(118, Out().unicode().units({'a', 0xFFFD}).latin())},
        {"truncated three-byte sequence before ASCII", 4, "TIT2", utf8({0xE2, 0x82, 'a'}),
         prop(118, Out().unicode().units({0xFFFD, 'a'}).latin())},
        {"truncated sequence before its terminator", 4, "TCON", utf8({0xE2, 0x82, 0, 'b'}),
         prop(108, Out().unicode().units({0xFFFD}).join().chars("b").latin())},
        {"stray continuation bytes", 4, "TIT2", utf8({0x80, 0xBF}), prop(118, Out().unicode().units({0xFFFD, 0xFFFD}).latin())},
        {"overlong two-byte form", 4, "TIT2", utf8({0xC0, 0x80}), prop(118, Out().unicode().units({0xFFFD, 0xFFFD}).latin())},
        {"overlong three-byte form", 4, "TIT2", utf8({0xE0, 0x80, 0x80}),
         prop(118, Out().unicode().units({0xFFFD, 0xFFFD, 0xFFFD}).latin())},
        {"encoded surrogate", 4, "TIT2", utf8({0xED, 0xA0, 0x80}),
         prop(118, Out().unicode().units({0xFFFD, 0xFFFD, 0xFFFD}).latin())},
        {"above U+10FFFF", 4, "TIT2", utf8({0xF4, 0x90, 0x80, 0x80}),
         prop(118, Out().unicode().units({0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}).latin())},
        {"highest code point", 4, "TIT2", utf8({0xF4, 0x8F, 0xBF, 0xBF}),
         prop(118, Out().unicode().units({0xDBFF, 0xDFFF}).latin())},
        {"invalid lead bytes", 4, "TIT2", utf8({0xF5, 0xFF, 'z'}), prop(118, Out().unicode().units({0xFFFD, 0xFFFD, 'z'}).latin())},
        {"the encoding byte alone", 4, "TIT2", {3}, prop(118, Out().unicode().latin())},
    });
}

TEST(TextFrames, LongSingleByteBodyThroughAHostBlock) {
    // Longer than the threshold, so the body can't fit in workBuffer. The zero fill serves twice:
    // byte 0 is encoding 0, and the positions skipped below stay as terminators.
    Bytes body(LargeFrameThreshold + 200, 0);
    Out content;
    for (size_t i = 1; i < body.size(); ++i) {
        // Positions 7, 14, 21 and so on stay 0. The first value is therefore "bcdefg" from
        // positions 1 to 6, and the second starts with 'i' at position 8.
        if (i % 7 == 0) continue;  // 0 bytes scattered through: values of six letters
        body[i] = uint8_t('a' + i % 26);
    }
    // Six letters, " / ", six letters ...: each run between two 0 bytes is one value.
    bool first = true;
    for (size_t i = 1; i < body.size(); ++i) {
        if (body[i] == 0) continue;
        // A remainder of 1 marks the first letter after a terminator. Position 1 has it too but
        // opens the first value, so `first` holds back the join there; position 8 gets one.
        if (i % 7 == 1 && !first) content.join();
        first = false;
        content.ch(body[i]);
    }
    // checkFrames also compares the host blocks: for this length it accepts at most one, and that
    // one must be as long as the whole body.
    checkFrames({{"body of 16,583 bytes", 3, "TIT2", body, prop(118, content)}});
}

// ------------------------------------------------------------- URL bodies

TEST(UrlFrames, EveryByteFromTheStartAZeroEndsAValue) {
    // URL bodies have no encoding byte, so the first byte is already content: 01 'x' is sent as
    // character 1 and then 'x', with no character set calls. Values are split as in single-byte
    // text: "u", 0, "v" gives a join between the letters, while leading and trailing zeros add
    // nothing. An empty body still opens and closes its property.
    checkFrames({
        {"URL with a trailing 0", 3, "WOAF", cstr("http://a.b"), prop(156, Out().chars("http://a.b"))},
        {"a value after the 0 is joined", 4, "WPUB", cstr("u") + str("v"), prop(161, Out().chars("u").join().chars("v"))},
        {"empty values add nothing", 3, "WOAR", Bytes{0, 0} + cstr("u") + Bytes{0, 0}, prop(157, Out().chars("u"))},
        {"no encoding byte: a leading 1 is sent", 3, "WCOM", Bytes{1} + str("x"), prop(154, Out().ch(1).chars("x"))},
        {"three-letter id", 2, "WAF", str("http://x"), prop(156, Out().chars("http://x"))},
        {"empty body", 3, "WOAR", {}, prop(157, Out())},
    });
}

}  // namespace
