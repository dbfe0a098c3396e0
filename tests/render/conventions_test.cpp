// What every renderer shares: the property around a frame, the UTF-16
// sender, line feeds, where a body is held (workBuffer or one host block),
// refused memory, bodies the stream cuts short, long bodies, and bodies that
// claim far more bytes than the file holds.
#include <gtest/gtest.h>

#include "internals.h"
#include "render_support.h"

using namespace testhost;
using namespace rendertest;

namespace {

// A TIT2 body: encoding 1 and these bytes.
Bytes wide(const Bytes& text) { return Bytes{1} + text; }

// A comment body in encoding 1 with language "eng".
Bytes wideComment(const Bytes& descriptionAndText) { return Bytes{1} + str("eng") + descriptionAndText; }

// ------------------------------------------------------------- the UTF-16 sender

TEST(Utf16Sender, ByteOrderMarksAndTheirAbsence) {
    checkFrames({
        {"little-endian mark, line feed, terminator", 3, "TIT2",
         {1, 0xFF, 0xFE, 0x48, 0, 0x0A, 0, 0x69, 0, 0, 0},
         prop(118, Out().unicode().ch(0x48).lb().ch(0x69).latin())},
        {"big-endian mark, same text", 3, "TIT2", {1, 0xFE, 0xFF, 0, 0x48, 0, 0x0A, 0, 0x69, 0, 0},
         prop(118, Out().unicode().ch(0x48).lb().ch(0x69).latin())},
        {"no mark: big-endian and the first unit is kept", 3, "TIT2", {1, 0, 0x48, 0, 0x69},
         prop(118, Out().unicode().ch(0x48).ch(0x69).latin())},
        {"no mark, first unit not ASCII", 3, "TIT2", {1, 0x04, 0x10, 0x04, 0x11},
         prop(118, Out().unicode().ch(0x0410).ch(0x0411).latin())},
        {"odd byte after the units is not used", 3, "TIT2", {1, 0xFF, 0xFE, 0x41, 0, 0x42},
         prop(118, Out().unicode().ch(0x41).latin())},
        {"the mark ends the body", 3, "TIT2", {1, 0xFF, 0xFE}, prop(118, Out().unicode().latin())},
        {"a single byte after the encoding", 3, "TIT2", {1, 0xFF}, prop(118, Out().unicode().latin())},
        {"a single big-endian unit without mark", 3, "TIT2", {1, 0, 0x41}, prop(118, Out().unicode().ch(0x41).latin())},
        {"carriage return is an ordinary unit", 3, "TIT2", wide(le16(u"a\rb")),
         prop(118, Out().unicode().ch('a').ch(13).ch('b').latin())},
        {"surrogate pair goes out as its two units", 3, "TIT2", wide(le16z(u"\xD83D\xDE00")),
         prop(118, Out().unicode().ch(0xD83D).ch(0xDE00).latin())},
        {"a mark inside the text is an ordinary unit", 3, "TIT2", wide(le16(u"A") + Bytes{0xFF, 0xFE, 0x42, 0}),
         prop(118, Out().unicode().ch(0x41).ch(0xFEFF).ch(0x42).latin())},
        {"units above 0x7FFF are sent unsigned", 3, "TIT2", wide(be16(u"\xFFFD\x8000")),
         prop(118, Out().unicode().ch(0xFFFD).ch(0x8000).latin())},
    });
}

TEST(Utf16Sender, NextFieldStartsWhereTheStringEnded) {
    // A comment's text starts where its description's string stopped, so the
    // description shows the position each string leaves behind.
    checkFrames({
        {"past the terminator of a marked string", 3, "COMM",
         wideComment(Bytes{0xFF, 0xFE, 0x48, 0, 0x0A, 0, 0x69, 0, 0, 0} + be16z(u"J")),
         prop(80, Out().unicode().ch(0x48).lb().ch(0x69).sp().ch('J').latin())},
        {"past the terminator of an unmarked string", 3, "COMM", wideComment(rawBe16(u"Hi") + Bytes{0, 0} + rawBe16(u"J")),
         prop(80, Out().unicode().ch('H').ch('i').sp().ch('J').latin())},
        {"each string detects its own order", 3, "COMM", wideComment(be16z(u"a") + le16z(u"b")),
         prop(80, Out().unicode().ch('a').sp().ch('b').latin())},
        {"an unterminated description leaves nothing for the text", 3, "COMM", wideComment(le16(u"A") + Bytes{0x42}),
         prop(80, Out().unicode().ch('A').sp().latin())},
        {"a description at the end of the body", 3, "COMM", wideComment({}), prop(80, Out().unicode().sp().latin())},
        {"an empty description is its terminator", 3, "COMM", wideComment(Bytes{0, 0} + le16(u"x")),
         prop(80, Out().unicode().sp().ch('x').latin())},
    });
}

// ------------------------------------------------------------- characters

TEST(Characters, LineFeedsCarriageReturnsAndHighBytes) {
    checkFrames({
        {"single-byte text sends a line feed as 10", 3, "TIT2", Bytes{0} + str("a\nb\rc"),
         prop(118, Out().chars("a").ch(10).chars("b").ch(13).chars("c"))},
        {"a URL sends a line feed as 10", 3, "WOAF", str("x\ny"), prop(156, Out().chars("x").ch(10).chars("y"))},
        {"lyrics text turns a line feed into a break, not a carriage return", 3, "USLT",
         Bytes{0} + str("eng") + Bytes{0} + str("a\r\nb"), prop(153, Out().sp().chars("a").ch(13).lb().chars("b"))},
        {"16-bit line feed is always a break", 3, "TIT2", wide(be16(u"a\nb")),
         prop(118, Out().unicode().chars("a").lb().chars("b").latin())},
        {"bytes above 127 are not sign-extended", 3, "TIT2", Bytes{0, 0xE9, 0xFF, 0x80},
         prop(118, Out().ch(0xE9).ch(0xFF).ch(0x80))},
        {"a number field sends 0 bytes as 0", 3, "PCNT", {0, 0xFF, 0, 10}, prop(94, Out().bytes({0, 0xFF, 0, 10}))},
    });
}

// ------------------------------------------------------------- where a body is held

struct HeldCase {
    std::string name;
    std::string id;
    Bytes head;          // the fields the layout sends
    uint8_t filler;      // what fills the body up to its length, sending nothing
    uint32_t number;
    Out content;
};

TEST(BodyHolding, ABlockOfTheBodySizeOnlyWhereTheLayoutReachesPastWorkBuffer) {
    const std::vector<HeldCase> cases = {
        {"text", "TIT2", Bytes{0} + str("Song"), 0, 118, Out().chars("Song")},
        {"16-bit text", "TIT2", wide(le16z(u"Hi")), 0, 118, Out().unicode().chars("Hi").latin()},
        {"comment", "COMM", Bytes{0} + str("eng") + cstr("d") + cstr("text"), 0, 80,
         Out().chars("d").sp().chars("text")},
        {"picture", "APIC", Bytes{0} + cstr("image/png") + Bytes{3} + cstr("d"), 0xA5, 78,
         Out().chars("image/png").sp().ch(3).sp().chars("d")},
        {"private", "PRIV", cstr("owner"), 0x5A, 93, Out().chars("owner")},
        {"reverb", "RVRB", pattern(12, 251, 1), 0xEE, 100,
         Out().bytes({1, 2}).sp().bytes({3, 4}).sp().bytes({5}).sp().bytes({6}).sp().bytes({7}).sp().bytes({8}).sp()
             .bytes({9}).sp().bytes({10}).sp().bytes({11}).sp().bytes({12})},
        {"synchronised lyrics", "SYLT", Bytes{0} + str("eng") + Bytes{2, 1} + cstr("x") + cstr("la") + Bytes{0, 0, 0, 9},
         0, 103, Out().chars("x").sp().chars("la")},
    };
    for (const HeldCase& c : cases) {
        for (uint32_t length : {uint32_t(LargeFrameThreshold), uint32_t(LargeFrameThreshold + 1)}) {
            const std::string label = c.name + ", body of " + std::to_string(length) + " bytes";
            services().reset();
            Bytes body = c.head;
            body.resize(length, c.filler);
            SessionResult run = runFile(tag(3, frame(c.id, body), text("TPE1", "B")), label);
            expectTrace(run.trace(), Out().section().then(prop(c.number, c.content)).frameBreak()
                                         .property(2, 132, Out().chars("B")).frameBreak().endBreak(),
                        label);
            // Text and syllables run to the end of the body; the other fields end
            // at their terminators or widths, and what follows is passed over.
            const bool toTheEnd = c.id == "TIT2" || c.id == "SYLT";
            std::vector<uint32_t> expected;
            if (length > LargeFrameThreshold && toTheEnd) expected.push_back(length);
            EXPECT_EQ(bodyBlocks(), expected) << label;
        }
    }
}

TEST(BodyHolding, RefusedBlockEndsThePropertyWhereWorkBufferEnds) {
    // The body claims one byte more than workBuffer holds. Where the layout
    // needs that byte and the block is refused, what workBuffer holds is sent
    // and nothing after it: no character cut in two, the bracket and the name
    // tag closed, the property closed, the next frame read.
    struct Case {
        std::string name;
        std::string id;
        Bytes head;
        uint8_t filler;
        Out frameOutput;
        bool blockAsked;
    };
    const uint32_t n = LargeFrameThreshold + 1;
    const uint32_t held = LargeFrameThreshold;
    auto repeat = [](std::initializer_list<uint32_t> units, size_t times) {
        Out out;
        for (size_t i = 0; i < times; ++i) out.units(units);
        return out;
    };
    const std::vector<Case> cases = {
        {"single-byte text to the end", "TIT2", Bytes{0}, 'z', prop(118, Out().bytes(Bytes(held - 1, 'z'))), true},
        // 16,380 bytes of units after the encoding byte, the mark and 'a': the unit the cut splits is not sent.
        {"16-bit text", "TIT2", Bytes{1} + le16(u"a"), 'z',
         prop(118, Out().unicode().chars("a").then(repeat({0x7A7A}, (held - 5) / 2)).latin()), true},
        // UTF-8: 'a', then two-byte characters; the one the cut splits is not sent.
        {"UTF-8 text", "TIT2", Bytes{3, 'a'}, 0,
         prop(118, Out().unicode().chars("a").then(repeat({0xE9}, (held - 2) / 2)).latin()), true},
        {"URL", "WOAF", {}, 'u', prop(156, Out().bytes(Bytes(held, 'u'))), true},
        {"user-defined name cut", "TXXX", Bytes{0} + str("n"), 'n',
         Out().property(501, 501, Out().nameBegin(501).bytes(Bytes(held - 1, 'n')).nameEnd()), true},
        {"user-defined value cut", "TXXX", Bytes{0} + cstr("name"), 'v',
         Out().property(501, 501, Out().nameBegin(501).chars("name").nameEnd().bytes(Bytes(held - 6, 'v'))), true},
        {"picture: the description fits, the image is never needed", "APIC", Bytes{1} + cstr("image/png") + Bytes{3} + le16z(u"d"),
         0xA5, prop(78, Out().chars("image/png").sp().ch(3).sp().unicode().chars("d").latin()), false},
        {"comment text cut, its bracket closed", "COMM", Bytes{1} + str("eng") + le16z(u"d") + le16(u"t"), 't',
         prop(80, Out().unicode().chars("d").sp().chars("t").then(repeat({0x7474}, (held - 14) / 2)).latin()), true},
        {"fixed fields need nothing past workBuffer", "RVRB", pattern(12, 251, 1), 0xEE,
         prop(100, Out().bytes({1, 2}).sp().bytes({3, 4}).sp().bytes({5}).sp().bytes({6}).sp().bytes({7}).sp()
                       .bytes({8}).sp().bytes({9}).sp().bytes({10}).sp().bytes({11}).sp().bytes({12})), false},
    };
    for (const Case& c : cases) {
        Bytes body = c.head;
        if (c.id == "TIT2" && c.head[0] == 3) {
            while (body.size() < n) body.insert(body.end(), {0xC3, 0xA9});
        }
        body.resize(n, c.filler);
        services().reset();
        services().refuseAfter = 1;  // the instance record is the one block granted
        SessionResult run = runFile(tag(3, frame(c.id, body), text("TPE1", "B")), c.name);
        expectTrace(run.trace(),
                    Out().section().then(c.frameOutput).frameBreak().property(2, 132, Out().chars("B")).frameBreak()
                        .endBreak(),
                    c.name);
        EXPECT_EQ(bodyBlocks(), c.blockAsked ? std::vector<uint32_t>{n} : std::vector<uint32_t>{}) << c.name;
    }
}

// A frame the stream ends inside is only the bytes present: nothing is sent
// for a missing byte, and nothing of what an earlier frame left in the buffer.
TEST(BodyHolding, BodyCutShortByTheStreamIsTheBytesPresent) {
    struct Case {
        std::string name;
        std::string id;
        Bytes present;    // the bytes the file holds of the claimed 40
        uint32_t number;
        Out content;
    };
    const Bytes stale(40, 'X');
    const std::vector<Case> cases = {
        {"URL", "WOAF", str("abcde"), 156, Out().chars("abcde")},
        {"counter", "PCNT", {1, 2}, 94, Out().bytes({1, 2})},
        {"16-bit text", "TIT2", {1, 0xFF, 0xFE, 'B', 0}, 118, Out().unicode().chars("B").latin()},
        {"single-byte text", "TIT2", {0, 'a'}, 118, Out().chars("a")},
        {"user-defined value", "TXXX", Bytes{0} + cstr("n") + str("v"), 502,
         Out().nameBegin(502).chars("n").nameEnd().chars("v")},
        // Fixed bytes the frame lacks are not sent; the layout's spaces still are.
        {"reverb fixed bytes", "RVRB", {7}, 100, Out().bytes({7}).sp(9)},
        {"seek", "SEEK", {9}, 101, Out().bytes({9})},
    };
    for (const Case& c : cases) {
        services().reset();
        // The first frame fills the buffer with what must not come back.
        Bytes file = tag(3, frame("WCOM", stale), frameWithSize(c.id, be32(40), c.present));
        const int tagId = c.number > 500 ? 502 : 2;
        SessionResult run = runFile(file, c.name);
        expectTrace(run.trace(),
                    Out().section().property(1, 154, Out().bytes(stale)).frameBreak()
                        .property(tagId, c.number, c.content).frameBreak().endBreak(),
                    c.name);
    }
}

// ------------------------------------------------------------- long bodies

TEST(BodyHolding, BodiesLongerThan65535BytesAreSentToTheirEnd) {
    const size_t n = 70000;
    Bytes letters(n);
    for (size_t i = 0; i < n; ++i) letters[i] = uint8_t('a' + i % 26);

    Out textOut;
    textOut.bytes(letters);
    Out lyricsOut;
    lyricsOut.sp().bytes(letters);
    std::u16string units(n / 2, u'x');
    for (size_t i = 0; i < units.size(); ++i) units[i] = char16_t(0x100 + i % 50000);
    Out wideOut;
    wideOut.unicode().then(unitsOf(units)).latin();

    checkFrames({
        {"single-byte text", 3, "TIT2", Bytes{0} + letters, prop(118, textOut)},
        {"lyrics text to the end of the body", 4, "USLT", Bytes{0} + str("eng") + Bytes{0} + letters,
         prop(153, lyricsOut)},
        {"16-bit text", 3, "TIT2", wide(be16(units)), prop(118, wideOut)},
        {"URL", 3, "WOAF", letters, prop(156, textOut)},
    });
}

// ------------------------------------------------------------- claims beyond the file

// An empty trailer but for its title, numbered on from the last frame's tag id.
Out titledTrailer(int last, const std::string& title) {
    const int first = last + 1;
    return Out().property(first, 118, Out().chars(title)).property(first + 1, 132, Out())
        .property(first + 2, 105, Out()).property(first + 3, 150, Out()).property(first + 4, 80, Out())
        .property(first + 5, 108, Out());
}

TEST(ClaimedBodies, AClaimOf2To28BytesEndsAtTheTagsEnd) {
    const Bytes picture = Bytes{0} + cstr("image/png") + Bytes{3} + cstr("d") + pattern(50, 251, 1);
    const Bytes trailer = v1({"T"});
    const Bytes next = tag(3, text("TPE1", "B"));
    // The picture's claim runs over the next tag and the trailer: its body
    // ends at its tag's end, and the next tag and the trailer are read.
    const Bytes file = join(tag(3, frameWithSize("APIC", be32(1u << 28), picture)), next, trailer);
    const Out expected = Out().section().then(prop(78, Out().chars("image/png").sp().ch(3).sp().chars("d")))
                             .frameBreak().property(2, 132, Out().chars("B")).frameBreak()
                             .then(titledTrailer(2, "T")).endBreak();
    SessionResult run = runFile(file, "picture");
    expectTrace(run.trace(), expected, "picture claiming 2^28 bytes");
    EXPECT_EQ(bodyBlocks(), std::vector<uint32_t>{});

    // The host stops after the picture and goes on in a fresh instance from
    // the saved position: the same calls, over two reads.
    SessionOptions resume;
    resume.breaks.stopAfter = {1};
    resume.resumeFresh = true;
    SessionResult resumed = runSession(file, resume);
    EXPECT_EQ(resumed.reads, 2);
    EXPECT_EQ(resumed.reopenFailures, 0);
    expectTrace(resumed.trace(), expected, "picture claiming 2^28 bytes, resumed after it");
}

TEST(ClaimedBodies, TextClaimsEndAtTheTagsEnd) {
    struct Case {
        std::string name;
        int version;
        Bytes sizeField;
    };
    const Bytes body = Bytes{0} + str("Song");
    const Bytes trailer = v1({"T"});
    // The claim holds the trailer too, but the text ends with the tag.
    for (const Case& c : std::vector<Case>{{"version 3, 2^28", 3, be32(1u << 28)},
                                           {"version 3, just below 2^31", 3, be32(0x7FFFFF00u)},
                                           {"version 4, largest synchsafe size", 4, {0x7F, 0x7F, 0x7F, 0x7F}},
                                           {"version 2, largest 24-bit size", 2, {0xFF, 0xFF, 0xFF}}}) {
        services().reset();
        const std::string id = c.version == 2 ? "TT2" : "TIT2";
        SessionResult run = runFile(join(tag(c.version, frameWithSize(id, c.sizeField, body)), trailer), c.name);
        expectTrace(run.trace(),
                    Out().section().then(prop(118, Out().chars("Song")))
                        .frameBreak().then(titledTrailer(1, "T")).endBreak(),
                    c.name);
        EXPECT_EQ(bodyBlocks(), std::vector<uint32_t>{}) << c.name;
    }
}

TEST(ClaimedBodies, ClaimsAtTheEndOfTheFileOrRefusedStillEndCleanly) {
    // A header that ends the file: nothing is held, nothing is allocated.
    {
        services().reset();
        SessionResult run = runFile(tag(3, frameWithSize("APIC", be32(1u << 28), {})), "header at the end");
        expectTrace(run.trace(), sessionOf(prop(78, Out().sp(2))), "header at the end");
        EXPECT_EQ(bodyBlocks(), std::vector<uint32_t>{});
    }
    // No block for what the tag holds: the counter's bytes in workBuffer
    // are sent, nothing past them; the trailer is still read.
    {
        services().reset();
        services().refuseAfter = 1;
        const Bytes body = pattern(20000, 251, 1);
        const Bytes trailer = v1({"T"});
        SessionResult run =
            runFile(join(tag(3, frameWithSize("PCNT", be32(1u << 28), body)), trailer), "refused claim");
        const Bytes held(body.begin(), body.begin() + LargeFrameThreshold);
        expectTrace(run.trace(),
                    Out().section().then(prop(94, Out().bytes(held))).frameBreak().then(titledTrailer(1, "T")).endBreak(),
                    "refused claim");
        EXPECT_EQ(bodyBlocks(), std::vector<uint32_t>{uint32_t(body.size())});  // the body ends at the tag's end
    }
}

}  // namespace
