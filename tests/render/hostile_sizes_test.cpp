// Sizes written to break arithmetic and blocks the host refuses: each case is
// a file an attacker (or a broken writer) could store, and the calls a host
// sees for it. Every case is also read stopping after every frame in fresh
// instances, and must cost work in proportion to the file.
#include <gtest/gtest.h>

#include <algorithm>

#include "internals.h"
#include "invariants.h"
#include "render_support.h"
#include "zlib_oracle.h"

using namespace rendertest;
using namespace testhost;

namespace {

Bytes hex(const std::string& digits) {
    Bytes bytes;
    for (size_t i = 0; i + 1 < digits.size(); i += 2) bytes.push_back(uint8_t(std::stoul(digits.substr(i, 2), nullptr, 16)));
    return bytes;
}

struct HostileCase {
    std::string name;
    Bytes file;
    Out frames;  // everything between section start and the end break
};

void checkHostile(const std::vector<HostileCase>& cases) {
    for (const HostileCase& c : cases) {
        const Out expected = Out().section().then(c.frames).endBreak();
        expectTrace(runFile(c.file, c.name).trace(), expected, c.name);
        SessionOptions stopping;
        stopping.breaks.every = 1;
        stopping.resumeFresh = true;
        SessionResult resumed = runSession(c.file, stopping);
        EXPECT_EQ(resumed.reopenFailures, 0) << c.name;
        expectTrace(resumed.trace(), expected, c.name + ", stopped after every frame");
        for (const HostBehaviour& host : {HostBehaviour{}, HostBehaviour{}.stoppingEvery(1).resumingFresh()}) {
            const CheckedSession run = runChecked(c.file, host);
            EXPECT_TRUE(run.ok()) << c.name << ", " << host.describe() << ": " << run.report();
        }
    }
}

Out first() { return prop(VwPropertyTitle, Out().chars("First")).frameBreak(); }

TEST(HostileSizes, ExtendedHeaderSizeThatWrapsEndsItsTag) {
    // A size that ends the extended header before its own size field, at 2^31
    // or beyond, or past the tag ends the tag without a frame; the next tag
    // header is still looked for.
    const Bytes next = tag(3, text("TALB", "Next"));
    const Out nextOut = Out().property(2, VwPropertyAlbumTitle, Out().chars("Next")).frameBreak();
    checkHostile({
        {"version 3, size wrapping past 2^32",
         hex("49443303000000000010544954320000000600000046697273744944330300400000001bffffffe20000000000005450453100"
             "0000070000005365636f6e64"),
         first()},
        {"version 3, size at 2^31 and more", hex("4944330300400000000ffffffffc5452184f00000001000041"), Out()},
        {"version 3, 2^31 exactly", join(tag(3, text("TIT2", "First")),
                                         tag(TagShape(3).extendedHeaderBytes(be32(0x80000000u)), text("TPE1", "x")), next),
         first().then(nextOut)},
        {"version 3, past the tag", join(tag(3, text("TIT2", "First")),
                                         tag(TagShape(3).extendedHeaderBytes(be32(100)), text("TPE1", "x")), next),
         first().then(nextOut)},
        // The tag is too small to hold the size field it flags: the next tag
        // header is looked for where this tag ends, on the bytes taken as the size.
        {"a size field past the tag's end", join(hex("49443303004000000000"), tag(3, text("TIT2", "First"))), first()},
        {"version 4, below its own size field", join(tag(3, text("TIT2", "First")),
                                                     tag(TagShape(4).extendedHeaderBytes(synchsafe32(2)), text("TPE1", "x")), next),
         first().then(nextOut)},
        {"version 4, past the tag", join(tag(3, text("TIT2", "First")),
                                         tag(TagShape(4).extendedHeaderBytes(synchsafe32(0x0FFFFFFF)), text("TPE1", "x")), next),
         first().then(nextOut)},
        {"version 4, filling the tag", join(tag(3, text("TIT2", "First")),
                                            tag(TagShape(4).extendedHeaderBytes(synchsafe32(6) + Bytes{0, 0})), next),
         first().then(nextOut)},
        // Counted in resynchronised bytes, the header claims past the tag: the
        // tag ends as it does without the flag, and the next one is read.
        {"unsynchronised version 3, past the tag",
         join(tag(3, text("TIT2", "First")),
              unsynchronisedTag(tag(TagShape(3).extendedHeaderBytes(be32(40) + Bytes(6, 0xFF)), text("TPE1", "x"))), next),
         first().then(nextOut)},
        {"unsynchronised version 3, within the tag",
         join(tag(3, text("TIT2", "First")),
              unsynchronisedTag(tag(TagShape(3).extendedHeaderBytes(be32(6) + Bytes(6, 0xFF)), text("TPE1", "x"))), next),
         first().then(Out().property(2, VwPropertyLeadPerformer, Out().chars("x")).frameBreak())
             .then(Out().property(3, VwPropertyAlbumTitle, Out().chars("Next")).frameBreak())},
    });
}

TEST(HostileSizes, FrameClaimingPastItsTagEndsAtItsTag) {
    // "POSS" claims far more than the file: its body is the one byte before
    // its tag's end, and the second tag after it is read.
    const Bytes file =
        hex("4944330400800000000b504f53537f7f7e000000414944330400000000000b454e435200000001000041");
    checkHostile({
        {"unsynchronised version 4", file,
         prop(VwPropertyPositionSync, Out().ch(0x41).sp()).frameBreak()
             .property(2, VwPropertyEncryptionRegistration, Out().ch(0x41).sp()).frameBreak()},
    });
    // A chain of unsynchronised ID3v2.2 tags whose frames each claim past
    // their tag: each frame ends with its tag, every tag is read, once.
    Bytes chain;
    const Bytes one = unsynchronisedTag(tag(2, frameWithSize("TT2", be24(0x7FFF), Bytes{0, 'a'})));
    for (int i = 0; i < 200; ++i) chain = chain + one;
    const CheckedSession run = runChecked(chain, HostBehaviour{});
    EXPECT_TRUE(run.ok()) << run.report();
    EXPECT_LE(run.bytesAsked, 2 * chain.size());
    int frameBreaks = 0;
    for (const std::string& line : run.result.trace()) frameBreaks += line == "PutBreak 11 0";
    EXPECT_EQ(frameBreaks, 200);
}

TEST(HostileSizes, EncodingsAbove3AreSixteenBitText) {
    // Every encoding byte but 0 and 3 selects 16-bit text: a string of
    // encoding 0x41 or 0xFF reads as one of encoding 2, through and past
    // the first reads of a long body.
    const Bytes units = rawBe16(std::u16string(700, u'A'));
    const Bytes zero = {0, 0};
    struct Shape {
        std::string id;
        Bytes head;  // before the encoded strings
        Bytes strings;
    };
    const std::vector<Shape> shapes = {
        {"USLT", str("eng"), rawBe16(u"d") + zero + units},
        {"COMM", str("eng"), units + zero + rawBe16(u"text")},
        {"TXXX", {}, units + zero + rawBe16(u"value")},
        {"APIC", cstr("image/png") + Bytes{3}, units + zero},
        {"GEOB", cstr("a/b"), units + zero + rawBe16(u"desc") + zero + Bytes(40, 0xEE)},
    };
    for (const Shape& s : shapes) {
        const SessionResult reference = runFile(tag(3, frame(s.id, Bytes{2} + s.head + s.strings)), s.id);
        for (uint8_t encoding : {uint8_t(4), uint8_t(0x41), uint8_t(0xFF)}) {
            const std::string name = s.id + " in encoding " + std::to_string(encoding);
            SessionResult run = runFile(tag(3, frame(s.id, Bytes{encoding} + s.head + s.strings)), name);
            EXPECT_EQ(run.trace(), reference.trace()) << name;
        }
    }
}

Bytes embeddedFrame(const std::string& id, const Bytes& body) {
    return Bytes(id.begin(), id.end()) + be32(uint32_t(body.size())) + Bytes{0, 0} + body;
}

TEST(HostileSizes, RefusedBlocksKeepWhatWorkBufferHolds) {
    // What workBuffer holds is sent as when the block is granted, up to the
    // first character that is not wholly held.
    const uint32_t held = LargeFrameThreshold;
    struct Case {
        std::string name;
        std::string id;
        Bytes body;  // longer than workBuffer
        Out frame;   // the property with blocks refused
    };
    Bytes surrogate = Bytes{1} + le16(std::u16string(8189, u'a') + u"\U0001F600b");
    Bytes comment = Bytes{0} + str("eng") + cstr(std::string(5000, 'd')) + str("Hello");
    comment.resize(20000, 'h');
    // A people list whose string ends with the last byte workBuffer holds.
    Bytes people = Bytes{0} + cstr("role") + cstr(std::string(held - 7, 'n')) + cstr("next");
    Bytes synced = Bytes{0} + str("eng") + Bytes{2, 1} + cstr("cd");
    synced.resize(20000, 's');
    // Tables of contents and chapters whose title lies among the bytes held,
    // a picture after it past the cut.
    const Bytes title = embeddedFrame("TIT2", Bytes{0} + str("Chapter title"));
    const Bytes picture = embeddedFrame("APIC", Bytes{0} + cstr("image/png") + Bytes{3, 0} + pattern(20000));
    const Bytes toc = cstr("toc") + Bytes{3, 1} + cstr("ch1") + title + picture;
    const Bytes chapter = cstr("ch1") + be32(0) + be32(5000) + be32(0xFFFFFFFF) + be32(0xFFFFFFFF) + title + picture;
    // A table of contents cut among its children: the ids held, nothing after.
    Bytes children = cstr("toc") + Bytes{3, 255};
    for (int i = 0; i < 255; ++i) children = children + cstr(std::string(79, char('a' + i % 26)));
    const Bytes heldChildren(children.begin() + 6, children.begin() + held);
    Out childIds = Out().chars("toc").sp().ch(3).sp().ch(255);
    for (size_t at = 0; at < heldChildren.size();) {
        const size_t zero = std::find(heldChildren.begin() + long(at), heldChildren.end(), 0) - heldChildren.begin();
        childIds.sp().bytes(Bytes(heldChildren.begin() + long(at), heldChildren.begin() + long(zero)));
        at = zero + 1;
    }
    // Values whose second begins with a character the cut divides: the joiner
    // goes out only with a character after it.
    Bytes utf8Values = Bytes{3} + cstr(std::string(held - 3, 'a')) + Bytes{0xC3, 0xA9};
    utf8Values.resize(20000, 'b');
    Bytes utf16Values = Bytes{1} + le16z(std::u16string((held - 9) / 2, u'a')) + le16(u"\U0001F600" + std::u16string(2000, u'b'));
    const std::vector<Case> cases = {
        {"a surrogate pair across the cut", "TIT2", surrogate,
         prop(VwPropertyTitle, Out().unicode().bytes(Bytes(8189, 'a')).latin())},
        {"a comment's description past 4,096 bytes", "COMM", comment,
         prop(VwPropertyComment, Out().bytes(Bytes(5000, 'd')).sp().chars("Hello").bytes(Bytes(held - 4 - 5001 - 5, 'h')))},
        {"a people list's string ending at the cut", "IPLS", people,
         Out().chars("role").sp().bytes(Bytes(held - 7, 'n')).sp()},
        {"synchronised lyrics cut", "SYLT", synced,
         prop(VwPropertySyncedLyrics, Out().chars("cd").sp().bytes(Bytes(held - 9, 's')))},
        {"a table of contents keeps the title held before the cut", "CTOC", toc,
         Out().named(1, "CTOC", Out().chars("toc").sp().ch(3).sp().ch(1).sp().chars("ch1").sp().chars("Chapter title"))},
        {"a chapter keeps the title held before the cut", "CHAP", chapter,
         Out().named(1, "CHAP", Out().chars("ch1").sp().bytes({0, 0, 0, 0}).sp().bytes({0, 0, 0x13, 0x88}).sp()
                                    .bytes({0xFF, 0xFF, 0xFF, 0xFF}).sp().bytes({0xFF, 0xFF, 0xFF, 0xFF}).sp()
                                    .chars("Chapter title"))},
        {"a table of contents cut among its children", "CTOC", children, Out().named(1, "CTOC", childIds)},
        {"UTF-8 values: a character cut after the first value", "TPE1", utf8Values,
         prop(VwPropertyLeadPerformer, Out().unicode().bytes(Bytes(held - 3, 'a')).latin())},
        {"UTF-16 values: a surrogate pair cut after the first value", "TPE1", utf16Values,
         prop(VwPropertyLeadPerformer, Out().unicode().bytes(Bytes((held - 9) / 2, 'a')).latin())},
    };
    for (const Case& c : cases) {
        services().reset();
        services().refuseAfter = 1;  // the instance record is the one block granted
        const Bytes file = tag(3, frame(c.id, c.body), text("TPE1", "B"));
        expectTrace(runFile(file, c.name).trace(),
                    Out().section().then(c.frame).frameBreak().property(2, 132, Out().chars("B")).frameBreak().endBreak(),
                    c.name);
        services().reset();
        // Stopped after every frame, in the same instance and in fresh ones,
        // the reading is the one-shot one.
        for (const HostBehaviour& host : {HostBehaviour{}.refusingBlocks().stoppingEvery(1),
                                          HostBehaviour{}.refusingBlocks().stoppingEvery(1).resumingFresh()}) {
            const CheckedSession run = runCheckedAgainstOneShot(file, host);
            EXPECT_TRUE(run.ok()) << c.name << ", " << host.describe() << ": " << run.report();
        }
    }
}

TEST(HostileSizes, SizeCheckReadsOnlyBytesTheTagHolds) {
    // The plain reading of this size lands three bytes before the tag's end,
    // on "PCN": without a fourth byte held, that is no frame id, and the
    // synchsafe reading holds.
    const Bytes longTitle = Bytes{0} + Bytes(255, 't');  // 256 bytes: 00 00 01 00 read as synchsafe is 128
    Bytes body = longTitle + str("PCN");
    const Bytes file = tag(4, frameWithSize("TIT2", be32(256), body));
    checkHostile({
        {"three bytes of an id at the tag's end", file,
         prop(VwPropertyTitle, Out().bytes(Bytes(127, 't'))).frameBreak().frameBreak()},
    });
}

// The ID3v2.4 size check looks past both readings of a size (00 00 01 07:
// 135 synchsafe, 263 plain); here the plain one lands on the file's last 125
// bytes, where the trailer's read lies, in a tag that reaches the file's
// end. On a stream that reads short the check's looks are peeks: the frame's
// own bytes are read once after them, one-shot and stopped after every frame
// in the same instance and in fresh ones, and where the reads hold each body
// whole the reading is the one a stream of whole reads gives.
TEST(HostileSizes, SizeCheckLookingWhereTheTrailerLiesReadsEachByteOnce) {
    const Bytes sizeField = {0, 0, 1, 7};
    const uint32_t synchsafe = 135, plain = 263;
    const Bytes storedText = zlibCompress(Bytes{0} + Bytes(119, 'c'), 0);  // stored blocks: 131 bytes
    TagItem compressed = compressedFrame("TIT2", {storedText, 120, {}, false});
    compressed.sizeField = sizeField;
    const struct {
        const char* name;
        TagItem frame;  // of `synchsafe` body bytes
    } frames[] = {
        {"a text frame", frameWithSize("TIT2", sizeField, Bytes{0} + Bytes(synchsafe - 1, 't'))},
        {"a compressed frame", compressed},
        {"a frame of an unlisted id", frameWithSize("XYZW", sizeField, Bytes(synchsafe, 'p'))},
    };
    const TagItem before = text("TPE1", "First");
    const uint32_t bodyStart = 10 + uint32_t(before.serialise(4).size()) + 10;
    const uint32_t fileSize = bodyStart + plain + 125;
    // Neither reading ends the frame: what follows its body is no frame header.
    const TagItem rest = raw(Bytes(fileSize - 128 - (bodyStart + synchsafe), 'x'));
    // Where reads come up short from the first on, a body read short is cut
    // there; reads of 150 bytes hold every body whole.
    const struct {
        HostBehaviour reads;
        bool holdsEachBody;
    } hosts[] = {{HostBehaviour{}.readingAtMost(150), true},
                 {HostBehaviour{}.refusingBlocks().readingAtMost(150), true},
                 {HostBehaviour{}.refusingBlocks().readingAtMost(117), false},
                 {HostBehaviour{}.readingAtMost(10), false}};
    for (const auto& f : frames) {
        ASSERT_EQ(f.frame.serialise(4).size(), 10 + synchsafe) << f.name;
        const Bytes file = join(tag(TagShape(4).withSize(fileSize - 10), before, f.frame, rest), v1({"T"}));
        ASSERT_EQ(file.size(), fileSize);
        const std::vector<Call> whole = runChecked(file).result.calls;
        for (const auto& h : hosts) {
            for (const HostBehaviour& host : {h.reads, HostBehaviour(h.reads).stoppingEvery(1),
                                              HostBehaviour(h.reads).stoppingEvery(1).resumingFresh()}) {
                const CheckedSession run = runCheckedAgainstOneShot(file, host);
                EXPECT_TRUE(run.ok()) << f.name << ", " << host.describe() << ": " << run.report();
                if (h.holdsEachBody) {
                    EXPECT_EQ(firstDifference(whole, run.result.calls), "") << f.name << ", " << host.describe();
                }
            }
        }
    }
}

}  // namespace

namespace {

TEST(HostileSizes, LargeUnsynchronisedBodiesReadAsStoredPlainly) {
    // Bodies that reach past the part of workBuffer no read-ahead uses, with an
    // FF early on, and audio after the tag: unsynchronised, they read exactly
    // as stored plainly (the audio after the tag never reaches the body).
    for (const uint32_t size : {9000u, 16383u, 20000u}) {
        for (const std::string id : {"TIT2", "IPLS", "COMM"}) {
            Bytes body = id == "COMM" ? Bytes{0} + str("eng") + cstr("d") : Bytes{0} + cstr("role");
            body.push_back(0xFF);
            body.resize(size, 'r');
            body[5405] = 0xFF;  // past the first reads of the body
            const Bytes plain = tag(3, frame(id, body), text("TPE1", "B"));
            const std::string name = id + " of " + std::to_string(size) + " bytes";
            Out expected;
            for (const std::string& line : runFile(join(plain, audio(5000), v1({"T"})), name).trace()) expected.line(line);
            expectTrace(runFile(join(unsynchronisedTag(plain), audio(5000), v1({"T"})), name).trace(), expected,
                        name + ", unsynchronised");
        }
    }
}

}  // namespace
