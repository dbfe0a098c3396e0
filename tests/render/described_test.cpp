// Frames whose text comes with a description or a language: user-defined
// text and links (with their name tag), comments and lyrics, the people list
// sent outside any property, terms of use and synchronised lyrics.
#include <gtest/gtest.h>

#include "internals.h"
#include "render_support.h"

using namespace testhost;
using namespace rendertest;

namespace {

// Little-endian units with no mark and no terminator.
Bytes rawLe16(const std::u16string& text) {
    Bytes out;
    for (char16_t u : text) {
        // The low byte goes out first, so 'l' (0x006C) becomes 6C 00. The cast drops the high
        // bits, which the next push supplies.
        out.push_back(uint8_t(u));
        out.push_back(uint8_t(u >> 8));
    }
    return out;
}

// The user-defined property of the first frame, with its name tag.
Out userDefined(const Out& name, const Out& value) {
    // Both numbers are 501 because the frame is the first one: 500 plus its place. The name tag is
    // expected inside the property and before the value, and it is expected even when both
    // arguments are empty, so a body of length 0 still yields a property with an empty name.
    return Out().property(501, 501, Out().nameBegin(501).then(name).nameEnd().then(value));
}

// The four bytes that open comments, lyrics, terms of use and synchronised lyrics: the encoding,
// then a three-byte language. The language never appears in an expected output, so a reader that
// failed to skip it would show "eng" in the trace.
Bytes lang(uint8_t encoding) { return Bytes{encoding} + str("eng"); }
// Synchronised lyrics up to the content descriptor: language, time stamp
// format 2, content type 1.
Bytes syltHead(uint8_t encoding) { return lang(encoding) + Bytes{2, 1}; }
// Four printable, non-zero bytes: a stamp taken for text would show up as Z characters, and none
// of its bytes can pass for a terminator.
const Bytes kStamp = {'Z', 'Z', 'Z', 'Z'};  // a time stamp; never sent

// ------------------------------------------------------------- user-defined

TEST(UserDefinedFrames, TextValues) {
    // Each row gives a label, the tag version, the frame id, the body and the expected output.
    // Under encodings 1 to 3 the description and the value each get their own unicode/latin pair,
    // and the value keeps its pair even when it is empty. Empty values add no separator: a, 0, 0,
    // b, 0 gives "a", one join, "b". With encoding 1 the byte order is taken per string, so a
    // little-endian value may be followed by a big-endian one.
    checkFrames({
        {"encoding 0", 3, "TXXX", Bytes{0} + cstr("MOOD") + str("calm"),
         userDefined(Out().chars("MOOD"), Out().chars("calm"))},
        {"encoding 0 values end at 0 bytes and are joined", 3, "TXXX", Bytes{0} + cstr("n") + Bytes{'a', 0, 0, 'b', 0},
         userDefined(Out().chars("n"), Out().chars("a").join().chars("b"))},
        {"encoding 0 value sends a line feed as 10", 3, "TXXX", Bytes{0} + cstr("n") + str("a\nb"),
         userDefined(Out().chars("n"), Out().chars("a").ch(10).chars("b"))},
        {"encoding 1, each string with its own mark", 3, "TXXX", Bytes{1} + le16z(u"Desc") + le16z(u"Val"),
         userDefined(Out().unicode().chars("Desc").latin(), Out().unicode().chars("Val").latin())},
        {"encoding 1, every value of the value field", 4, "TXXX",
         Bytes{1} + le16z(u"d") + le16z(u"a") + Bytes{0, 0} + be16z(u"b") + Bytes{0, 0},
         userDefined(Out().unicode().chars("d").latin(), Out().unicode().chars("a").join().chars("b").latin())},
        {"encoding 2, unmarked big-endian", 4, "TXXX", Bytes{2} + rawBe16(u"d") + Bytes{0, 0} + rawBe16(u"v"),
         userDefined(Out().unicode().chars("d").latin(), Out().unicode().chars("v").latin())},
        {"encoding 3", 4, "TXXX", Bytes{3} + Bytes{'K', 0xC3, 0xA9, 0} + cstr("x") + str("y"),
         userDefined(Out().unicode().units({'K', 0xE9}).latin(), Out().unicode().chars("x").join().chars("y").latin())},
        {"encoding 1 with no value", 3, "TXXX", Bytes{1} + le16z(u"d"),
         userDefined(Out().unicode().chars("d").latin(), Out().unicode().latin())},
        {"description without terminator", 3, "TXXX", Bytes{0} + str("MOOD"), userDefined(Out().chars("MOOD"), Out())},
        {"body of length 0", 3, "TXXX", {}, userDefined(Out(), Out())},
        {"three-letter id", 2, "TXX", Bytes{0} + cstr("MOOD") + str("calm"),
         userDefined(Out().chars("MOOD"), Out().chars("calm"))},
    });
}

// The encoding byte governs the description alone. The link that follows is expected as plain
// characters outside the unicode/latin pair, so the pair has to be closed before the link starts.
TEST(UserDefinedFrames, LinksAreSingleByteWhateverTheEncoding) {
    // For encoding 1 the description ends at two 0 bytes, and the link begins right after them at
    // one byte per character. For encoding 3, C3 A9 is decoded to a single unit: (3 << 6) + 0x29 =
    // 0xE9.
    checkFrames({
        {"encoding 1", 3, "WXXX", Bytes{1} + le16z(u"d") + cstr("http://x"),
         userDefined(Out().unicode().chars("d").latin(), Out().chars("http://x"))},
        {"encoding 0", 3, "WXXX", Bytes{0} + cstr("d") + str("u\nv"),
         userDefined(Out().chars("d"), Out().chars("u").ch(10).chars("v"))},
        {"encoding 3", 4, "WXXX", Bytes{3, 0xC3, 0xA9, 0} + str("u"),
         userDefined(Out().unicode().units({0xE9}).latin(), Out().chars("u"))},
        {"three-letter id", 2, "WXX", Bytes{1} + be16z(u"d") + str("u"),
         userDefined(Out().unicode().chars("d").latin(), Out().chars("u"))},
    });
}

// In first place, 501 could not be told from a fixed number. In seventh place the expected number
// is 507, which shows that the frame's index is added to 500.
TEST(UserDefinedFrames, NumberedFromTheFrameIndex) {
    std::vector<TagItem> frames;
    Out expected;
    expected.section();
    // Frames and expected output grow in step, so the six ordinary frames take numbers 1 to 6 and
    // the user-defined one comes seventh.
    for (int i = 1; i <= 6; ++i) {
        frames.push_back(text("TPE1", "x"));
        expected.property(i, 132, Out().chars("x")).frameBreak();
    }
    frames.push_back(frame("TXXX", Bytes{0} + cstr("MOOD") + str("calm")));
    // An ordinary frame after the user-defined one shows that the offset of 500 does not leak into
    // the count: it is expected as 8, not 508.
    frames.push_back(text("TPE2", "y"));
    // The name tag carries the same number as the property around it, so the three values here
    // have to change together.
    expected.property(507, 507, Out().nameBegin(507).chars("MOOD").nameEnd().chars("calm")).frameBreak();
    expected.property(8, 133, Out().chars("y")).frameBreak().endBreak();
    SessionResult run = runFile(tagOf(TagShape(3), frames), "seventh frame");
    expectTrace(run.trace(), expected, "user-defined frame numbered 507");
}

// ------------------------------------------------------------- comments and lyrics

TEST(CommentAndLyricsFrames, DescriptionThenText) {
    // Description and text share one unicode/latin pair, with a space between them that is sent
    // even when both are empty or the language is cut short. A line feed depends on where it
    // stands: character 10 in the description, a break in the text. Just one text string is sent,
    // so whatever follows its terminator is dropped. Under encoding 1 the two strings may differ
    // in byte order, each following its own mark.
    checkFrames({
        {"empty description", 3, "COMM", lang(0) + Bytes{0} + str("Hi"), prop(80, Out().sp().chars("Hi"))},
        {"description line feed as 10, text line feed as a break", 3, "COMM", lang(0) + cstr("a\nb") + str("c\nd"),
         prop(80, Out().chars("a").ch(10).chars("b").sp().chars("c").lb().chars("d"))},
        {"text ends at its 0 byte", 3, "USLT", lang(0) + Bytes{0} + cstr("line\ntwo") + str("x"),
         prop(153, Out().sp().chars("line").lb().chars("two"))},
        {"encoding 1", 3, "COMM", lang(1) + le16z(u"d") + be16z(u"t\nu"),
         prop(80, Out().unicode().chars("d").sp().chars("t").lb().chars("u").latin())},
        {"encoding 1 sends one text string", 3, "USLT", lang(1) + le16z(u"d") + le16z(u"a") + le16z(u"b"),
         prop(153, Out().unicode().chars("d").sp().chars("a").latin())},
        {"encoding 2", 4, "COMM", lang(2) + Bytes{0, 0} + rawBe16(u"t"), prop(80, Out().unicode().sp().chars("t").latin())},
        {"encoding 3", 4, "COMM", lang(3) + Bytes{0xC3, 0xA9, 0} + cstr("a\nb") + str("c"),
         prop(80, Out().unicode().units({0xE9}).sp().chars("a").lb().chars("b").latin())},
        {"language alone", 3, "COMM", lang(0), prop(80, Out().sp())},
        {"language cut short", 3, "COMM", {0, 'e'}, prop(80, Out().sp())},
        {"language alone, encoding 1", 3, "USLT", lang(1), prop(153, Out().unicode().sp().latin())},
        {"three-letter comment id", 2, "COM", lang(0) + cstr("d") + str("t"), prop(80, Out().chars("d").sp().chars("t"))},
        {"three-letter lyrics id", 2, "ULT", lang(0) + cstr("d") + str("t"), prop(153, Out().chars("d").sp().chars("t"))},
    });
}

// ------------------------------------------------------------- people list

TEST(PeopleListFrames, PairsOutsideAnyProperty) {
    // The expected outputs are bare, without prop(). A space follows each string, and a missing
    // partner counts as an empty string whose space is still sent: A, B, C gives "A B C" and two
    // spaces. One unicode/latin pair encloses the whole list, and it is sent even for an empty
    // list under encoding 1, while encoding 0 then sends nothing.
    checkFrames({
        {"one pair", 3, "IPLS", Bytes{0} + cstr("DJ") + cstr("Ann"), Out().chars("DJ").sp().chars("Ann").sp()},
        {"odd number of strings ends with two spaces", 3, "IPLS", Bytes{0} + cstr("A") + cstr("B") + cstr("C"),
         Out().chars("A").sp().chars("B").sp().chars("C").sp().sp()},
        {"last string unterminated", 3, "IPLS", Bytes{0} + cstr("A") + str("B"), Out().chars("A").sp().chars("B").sp()},
        {"encoding byte alone", 3, "IPLS", {0}, Out()},
        {"body of length 0", 3, "IPLS", {}, Out()},
        {"encoding 1", 3, "IPLS", Bytes{1} + le16z(u"DJ") + be16z(u"Ann"),
         Out().unicode().chars("DJ").sp().chars("Ann").sp().latin()},
        {"encoding 1, odd number of strings", 3, "IPLS", Bytes{1} + le16z(u"A") + le16z(u"B") + le16z(u"C"),
         Out().unicode().chars("A").sp().chars("B").sp().chars("C").sp().sp().latin()},
        {"encoding 1 alone", 3, "IPLS", {1}, Out().unicode().latin()},
        {"encoding 3", 4, "IPLS", Bytes{3} + cstr("DJ") + Bytes{0xC3, 0xA9, 0}, Out().unicode().chars("DJ").sp().units({0xE9}).sp().latin()},
        {"three-letter id", 2, "IPL", Bytes{0} + cstr("DJ") + cstr("Ann"), Out().chars("DJ").sp().chars("Ann").sp()},
    });
}

// The people list is the sixth frame and sends no number, yet it uses up place 6: the frame after
// it is expected as 7.
TEST(PeopleListFrames, CountedByTheWalkThoughNoPropertyIsSent) {
    std::vector<TagItem> frames;
    Out expected;
    expected.section();
    for (int i = 1; i <= 5; ++i) {
        frames.push_back(text("TIT2", "t"));
        expected.property(i, 118, Out().chars("t")).frameBreak();
    }
    frames.push_back(frame("IPLS", Bytes{0} + cstr("DJ") + cstr("Ann")));
    frames.push_back(text("TPE1", "p"));
    // The pairs stand directly in the section, but the frame break still follows them as it does
    // after a property.
    expected.chars("DJ").sp().chars("Ann").sp().frameBreak();
    expected.property(7, 132, Out().chars("p")).frameBreak().endBreak();
    SessionResult run = runFile(tagOf(TagShape(3), frames), "people list numbering");
    expectTrace(run.trace(), expected, "people list numbering");
}

// ------------------------------------------------------------- terms of use

TEST(TermsOfUseFrames, TextAfterTheLanguage) {
    // There is no description here, so the text starts at the fifth byte. Encoding 0 reads values
    // up to the end of the body and joins them, whereas encodings 1 and 3 stop after the first
    // string. A line feed becomes a break, but a carriage return stays character 13. A body too
    // short for the language gives an empty property.
    checkFrames({
        {"encoding 0: values to the end, a 0 byte ends one", 3, "USER", lang(0) + cstr("Free") + str("x"),
         prop(152, Out().chars("Free").join().chars("x"))},
        {"encoding 0 line feed is a break", 3, "USER", lang(0) + str("a\nb\rc"),
         prop(152, Out().chars("a").lb().chars("b").ch(13).chars("c"))},
        {"language alone", 3, "USER", lang(0), prop(152, Out())},
        {"shorter than the language", 3, "USER", {0, 'e'}, prop(152, Out())},
        {"encoding 1 sends one string", 4, "USER", lang(1) + le16z(u"Free") + le16z(u"x"),
         prop(152, Out().unicode().chars("Free").latin())},
        {"encoding 3", 4, "USER", lang(3) + Bytes{'a', 0xC3, 0xA9, 0} + str("z"),
         prop(152, Out().unicode().units({'a', 0xE9}).latin())},
        {"encoding 1, language alone", 3, "USER", lang(1), prop(152, Out().unicode().latin())},
    });
}

// ------------------------------------------------------------- synchronised lyrics

TEST(SynchronisedLyricsFrames, SyllablesWithoutTheirTimeStamps) {
    // The first syllable starts after the descriptor's terminator, and four stamp bytes are passed
    // over after each syllable's terminator. Syllables run together without a separator: "la" and
    // "li" give "lali". Under encoding 1 the descriptor settles the byte order for the syllables,
    // so a mark inside one is an ordinary unit, 0xFEFF in either order. Encoding 0 leaves out the
    // body's last byte, so an unterminated "ab" sends just "a".
    checkFrames({
        {"encoding 0", 3, "SYLT", syltHead(0) + cstr("x") + cstr("la") + kStamp + cstr("li") + kStamp,
         prop(103, Out().chars("x").sp().chars("lali"))},
        {"encoding 0 line feeds", 3, "SYLT", syltHead(0) + cstr("a\nb") + cstr("c\nd") + kStamp,
         prop(103, Out().chars("a").ch(10).chars("b").sp().chars("c").lb().chars("d"))},
        {"encoding 0, the last byte is never looked at", 3, "SYLT", syltHead(0) + Bytes{0} + str("ab"),
         prop(103, Out().sp().chars("a"))},
        {"encoding 1 little-endian, a syllable's own mark is a unit", 3, "SYLT",
         syltHead(1) + le16z(u"x") + rawLe16(u"la") + Bytes{0, 0} + kStamp + Bytes{0xFF, 0xFE} + rawLe16(u"i\n") +
             Bytes{0, 0} + kStamp,
         prop(103, Out().unicode().chars("x").sp().chars("la").ch(0xFEFF).chars("i").lb().latin())},
        {"encoding 1 big-endian", 3, "SYLT",
         syltHead(1) + be16z(u"x") + rawBe16(u"la") + Bytes{0, 0} + kStamp + Bytes{0xFE, 0xFF} + rawBe16(u"i") +
             Bytes{0, 0} + kStamp,
         prop(103, Out().unicode().chars("x").sp().chars("la").ch(0xFEFF).chars("i").latin())},
        {"encoding 1, unmarked descriptor: big-endian", 3, "SYLT",
         syltHead(1) + rawBe16(u"x") + Bytes{0, 0} + rawBe16(u"a") + Bytes{0, 0} + kStamp,
         prop(103, Out().unicode().chars("x").sp().chars("a").latin())},
        {"encoding 2", 4, "SYLT", syltHead(2) + Bytes{0, 0} + rawBe16(u"a") + Bytes{0, 0} + kStamp,
         prop(103, Out().unicode().sp().chars("a").latin())},
        {"encoding 3", 4, "SYLT",
         syltHead(3) + cstr("x") + cstr("la") + kStamp + Bytes{0xC3, 0xA9, 0} + kStamp + cstr("a\nb") + kStamp,
         prop(103, Out().unicode().chars("x").sp().chars("la").units({0xE9}).chars("a").lb().chars("b").latin())},
        {"header alone", 3, "SYLT", syltHead(0), prop(103, Out().sp())},
        {"header alone, encoding 1", 3, "SYLT", syltHead(1), prop(103, Out().unicode().sp().latin())},
        {"three-letter id", 2, "SLT", syltHead(0) + cstr("x") + cstr("la") + kStamp, prop(103, Out().chars("x").sp().chars("la"))},
    });
}

// Byte order must not carry over from one frame to the next. The syllable's bytes 00 61 are 'a' in
// big-endian order; with the title's little-endian order still in force they would be read as
// 0x6100.
TEST(SynchronisedLyricsFrames, ByteOrderComesFromThisFramesDescriptor) {
    // The first frame leaves a little-endian order behind; the lyrics'
    // unmarked descriptor sets big-endian again for its syllables.
    Bytes lyrics = syltHead(1) + Bytes{0, 0} + rawBe16(u"a") + Bytes{0, 0} + kStamp;
    // The order of the frames matters: the marked little-endian title has to be read before the
    // lyrics, or there would be no earlier order to override.
    Bytes file = tag(3, frame("TIT2", Bytes{1} + le16z(u"t")), frame("SYLT", lyrics));
    SessionResult run = runFile(file, "order after a little-endian frame");
    expectTrace(run.trace(),
                Out().section().property(1, 118, Out().unicode().chars("t").latin()).frameBreak()
                    .property(2, 103, Out().unicode().sp().chars("a").latin()).frameBreak().endBreak(),
                "order after a little-endian frame");
}

// ------------------------------------------------------------- both buffers

// Each body once as it is and once padded past the threshold with bytes
// that add nothing: the characters must be the same, the long one through
// one host block of its length.
TEST(DescribedFrames, LongBodiesSendWhatShortOnesDo) {
    // One expected output serves every length of the body, because the padding must not change
    // what is sent.
    struct Case {
        std::string name;
        std::string id;
        Bytes body;
        Out frameOutput;
    };
    // These bodies tolerate trailing 0 bytes: the padding lies after the string that ends the
    // text, or it reads as empty values or syllables, which send nothing.
    const std::vector<Case> cases = {
        {"user-defined text, encoding 1", "TXXX", Bytes{1} + le16z(u"d") + le16z(u"v"),
         userDefined(Out().unicode().chars("d").latin(), Out().unicode().chars("v").latin())},
        {"comment, encoding 0", "COMM", lang(0) + cstr("d") + cstr("t"), prop(80, Out().chars("d").sp().chars("t"))},
        {"lyrics, encoding 1", "USLT", lang(1) + le16z(u"d") + le16z(u"t"),
         prop(153, Out().unicode().chars("d").sp().chars("t").latin())},
        {"terms of use, encoding 1", "USER", lang(1) + be16z(u"t"), prop(152, Out().unicode().chars("t").latin())},
        {"synchronised lyrics, encoding 0", "SYLT", syltHead(0) + cstr("x") + cstr("la") + kStamp,
         prop(103, Out().chars("x").sp().chars("la"))},
        {"synchronised lyrics, encoding 1", "SYLT", syltHead(1) + le16z(u"x") + rawLe16(u"la") + Bytes{0, 0} + kStamp,
         prop(103, Out().unicode().chars("x").sp().chars("la").latin())},
        {"synchronised lyrics, encoding 3", "SYLT", syltHead(3) + cstr("x") + cstr("la") + kStamp,
         prop(103, Out().unicode().chars("x").sp().chars("la").latin())},
    };
    for (const Case& c : cases) {
        // The first length leaves the body as it is, the second is the smallest one above the
        // threshold, and 70001 no longer fits in 16 bits.
        for (size_t length : {c.body.size(), size_t(LargeFrameThreshold + 1), size_t(70001)}) {
            // A fresh copy for each length keeps the case's own body unpadded for the next round.
            Bytes body = c.body;
            body.resize(length, 0);
            const std::string label = c.name + ", " + std::to_string(length) + " bytes";
            // The reset comes before the run and the block check after it, so that the check
            // concerns this length alone.
            services().reset();
            SessionResult run = runFile(singleFrameFile(3, c.id, body), label);
            expectTrace(run.trace(), sessionOf(c.frameOutput), label);
            expectBlocksOfBody(length, label);
        }
    }
}

// Zero padding would hide a long body that was cut short. The people list has real content up to
// its last byte, so a lost pair changes the trace.
TEST(DescribedFrames, LongBodiesWithContentToTheirEnd) {
    // A people list of many pairs and a user-defined value that runs to the
    // end: every pair and every byte, in a host block.
    Bytes people{0};
    Out peopleOut;
    // Each round adds one pair of 7 bytes to the body and the same pair to the expected output.
    // The comparison includes equality, so the finished body is strictly longer than the
    // threshold.
    while (people.size() <= LargeFrameThreshold) {
        people.insert(people.end(), {'D', 'J', 0, 'A', 'n', 'n', 0});
        peopleOut.chars("DJ").sp().chars("Ann").sp();
    }
    Bytes user = Bytes{0} + cstr("n") + str("calm");
    // The real content is 7 bytes: the encoding, "n" with its terminator, and "calm". The rest is
    // filled with 0 bytes up to 100 past the threshold.
    user.resize(LargeFrameThreshold + 100, 0);
    Out userOut = userDefined(Out().chars("n"), Out().chars("calm"));  // the 0 bytes end values, they are no characters
    checkFrames({
        {"people list", 3, "IPLS", people, peopleOut},
        {"user-defined value padded with 0 bytes", 3, "TXXX", user, userOut},
    });
}

}  // namespace
