// Identification, attachment and commerce frames: owner strings, MIME types,
// descriptions, prices, dates and stored numbers as raw byte values; bulky
// payloads are read with the frame and never sent.
#include <gtest/gtest.h>

#include "render_support.h"

using namespace testhost;
using namespace rendertest;

namespace {

// Rows give a label, tag version, frame id, body and expected output. What a body holds beyond its
// sent fields is missing from the expectation: the audio encryption row ends in 8 pattern bytes,
// yet only "own", {0, 16} and {0, 32} go out. Encoding reaches just the fields it governs, so a
// line feed in a description becomes lb() while one in a MIME type stays ch(10). In the ownership
// rows, encoding 0 sends past the seller's 0 byte as join(), whereas encoding 1 stops at the
// terminator and drops "x".
TEST(AttachedFrames, EachLayoutWithAllItsFields) {
    // These 40 bytes end the picture, object and commercial rows that use them and appear in none
    // of their expected outputs, so a layout that sent even one payload byte would fail the
    // comparison.
    const Bytes picture = pattern(40, 251, 7);
    // A three-letter id must reach the same property number as its four-letter form: CNT and PCNT
    // give 94, GEO and GEOB give 86. The encoding 1 object row builds one string with le16z and
    // the next with be16z, so the byte order found for the first must not be carried over to the
    // second. With encoding 3, the bytes 0xC3 0xA9 are expected as the single unit 0xE9.
    checkFrames({
        {"unique file identifier", 3, "UFID", cstr("http://id") + Bytes{1, 0, 2},
         prop(151, Out().chars("http://id").sp().bytes({1, 0, 2}))},
        {"audio encryption", 3, "AENC", cstr("own") + Bytes{0, 16, 0, 32} + pattern(8),
         prop(77, Out().chars("own").sp().bytes({0, 16}).sp().bytes({0, 32}))},
        {"picture, encoding 0", 3, "APIC", Bytes{0} + cstr("image/jpeg") + Bytes{3} + cstr("front") + picture,
         prop(78, Out().chars("image/jpeg").sp().ch(3).sp().chars("front"))},
        {"picture, empty MIME type", 3, "APIC", Bytes{0, 0, 3} + cstr("d") + picture,
         prop(78, Out().sp().ch(3).sp().chars("d"))},
        {"picture, encoding 1 brackets the description only", 3, "APIC",
         Bytes{1} + cstr("image/png") + Bytes{0} + le16z(u"d\ne") + picture,
         prop(78, Out().chars("image/png").sp().ch(0).sp().unicode().chars("d").lb().chars("e").latin())},
        {"picture, encoding 3", 4, "APIC", Bytes{3} + cstr("image/png") + Bytes{3, 0xC3, 0xA9, 0} + picture,
         prop(78, Out().chars("image/png").sp().ch(3).sp().unicode().units({0xE9}).latin())},
        {"picture, MIME line feed as 10", 3, "APIC", Bytes{0} + cstr("a\nb") + Bytes{3} + cstr("d"),
         prop(78, Out().chars("a").ch(10).chars("b").sp().ch(3).sp().chars("d"))},
        {"object, encoding 0", 3, "GEOB", Bytes{0} + cstr("text/plain") + cstr("f.txt") + cstr("desc") + picture,
         prop(86, Out().chars("text/plain").sp().chars("f.txt").sp().chars("desc"))},
        {"object, encoding 1", 3, "GEOB", Bytes{1} + cstr("text/plain") + le16z(u"f") + be16z(u"d") + picture,
         prop(86, Out().chars("text/plain").sp().unicode().chars("f").sp().chars("d").latin())},
        {"play counter", 3, "PCNT", {0, 0, 1, 0}, prop(94, Out().bytes({0, 0, 1, 0}))},
        {"three-letter play counter", 2, "CNT", {0, 0, 0, 9}, prop(94, Out().bytes({0, 0, 0, 9}))},
        {"popularimeter", 3, "POPM", cstr("a@b") + Bytes{200, 0, 0, 1, 5},
         prop(95, Out().chars("a@b").sp().ch(200).sp().bytes({0, 0, 1, 5}))},
        {"position synchronisation", 4, "POSS", {2, 0, 0, 1, 0}, prop(96, Out().ch(2).sp().bytes({0, 0, 1, 0}))},
        {"ownership, encoding 0: the seller runs to the end", 3, "OWNE",
         Bytes{0} + cstr("$10") + str("20240101") + cstr("Shop") + str("x"),
         prop(92, Out().chars("$10").sp().chars("20240101").sp().chars("Shop").join().chars("x"))},
        {"ownership, encoding 1", 3, "OWNE", Bytes{1} + cstr("$10") + str("20240101") + le16z(u"Shop") + le16z(u"x"),
         prop(92, Out().chars("$10").sp().chars("20240101").sp().unicode().chars("Shop").latin())},
        {"commercial, encoding 0", 3, "COMR",
         Bytes{0} + cstr("EUR5") + str("20251231") + cstr("http://s") + Bytes{1} + cstr("Name") + cstr("Desc") +
             cstr("image/png") + picture,
         prop(81, Out().chars("EUR5").sp().chars("20251231").sp().chars("http://s").sp().ch(1).sp().chars("Name").sp()
                      .chars("Desc").sp().chars("image/png"))},
        {"commercial, encoding 1", 3, "COMR",
         Bytes{1} + cstr("EUR5") + str("20251231") + cstr("u") + Bytes{2} + le16z(u"N") + be16z(u"D") + cstr("img") +
             picture,
         prop(81, Out().chars("EUR5").sp().chars("20251231").sp().chars("u").sp().ch(2).sp().unicode().chars("N").sp()
                      .chars("D").sp().latin().chars("img"))},
        {"encryption method", 3, "ENCR", cstr("owner") + Bytes{0x80} + pattern(5),
         prop(82, Out().chars("owner").sp().ch(0x80))},
        {"group identification", 4, "GRID", cstr("owner") + Bytes{7} + pattern(5), prop(87, Out().chars("owner").sp().ch(7))},
        {"private", 3, "PRIV", cstr("owner") + pattern(20), prop(93, Out().chars("owner"))},
        {"private without a 0 byte", 3, "PRIV", str("abc\xFF"), prop(93, Out().chars("abc").ch(0xFF))},
        {"three-letter identifier", 2, "UFI", cstr("o") + Bytes{5}, prop(151, Out().chars("o").sp().ch(5))},
        {"three-letter audio encryption", 2, "CRA", cstr("o") + Bytes{1, 2, 3, 4}, prop(77, Out().chars("o").sp().bytes({1, 2}).sp().bytes({3, 4}))},
        {"three-letter object", 2, "GEO", Bytes{0} + cstr("m") + cstr("f") + cstr("d"),
         prop(86, Out().chars("m").sp().chars("f").sp().chars("d"))},
        {"three-letter popularimeter", 2, "POP", cstr("e") + Bytes{1, 2}, prop(95, Out().chars("e").sp().ch(1).sp().ch(2))},
    });
}

TEST(AttachedFrames, LinkedFrameIdHasThreeLettersInVersion2) {
    // The last field has no terminator either, so the 0 between 'i' and 'x' goes out as ch(0).
    // When nothing follows the URL, the space in front of that field is still expected.
    checkFrames({
        {"version 2", 2, "LNK", str("TT2") + cstr("http://u") + Bytes{'i', 0, 'x'},
         prop(89, Out().chars("TT2").sp().chars("http://u").sp().chars("i").ch(0).chars("x"))},
        {"version 3", 3, "LINK", str("TIT2") + cstr("http://u") + Bytes{'i', 0, 'x'},
         prop(89, Out().chars("TIT2").sp().chars("http://u").sp().chars("i").ch(0).chars("x"))},
        {"version 4", 4, "LINK", str("TIT2") + cstr("u"), prop(89, Out().chars("TIT2").sp().chars("u").sp())},
        {"version 2 id holding a 0 byte", 2, "LNK", Bytes{'T', 0, '2'} + cstr("u"),
         prop(89, Out().chars("T").ch(0).chars("2").sp().chars("u").sp())},
    });
}

// Fixed bytes a short frame lacks are not sent; the spaces around them are.
TEST(AttachedFrames, ShortBodiesSendTheirSpaces) {
    // The spaces belong to the layout, not to the data. A complete commercial frame has six; with
    // only price and half a date present, one has gone out before "2025" and the other five follow
    // it, hence sp(5). Encoding 1 also keeps its unicode() and latin() pair around strings that
    // are absent, while an empty picture body, having no encoding byte, gives the same output as
    // encoding 0. The private frame has one field and no spaces, so its empty body sends nothing.
    checkFrames({
        {"audio encryption, one preview byte", 3, "AENC", cstr("abc") + Bytes{0},
         prop(77, Out().chars("abc").sp().ch(0).sp())},
        {"audio encryption, owner only", 3, "AENC", str("abc"), prop(77, Out().chars("abc").sp().sp())},
        {"picture, encoding and MIME terminator", 3, "APIC", {0, 0}, prop(78, Out().sp().sp())},
        {"picture, empty body", 3, "APIC", {}, prop(78, Out().sp().sp())},
        {"picture, encoding 1 and MIME type", 3, "APIC", Bytes{1} + cstr("m"),
         prop(78, Out().chars("m").sp().sp().unicode().latin())},
        {"object, encoding 1 alone", 3, "GEOB", {1}, prop(86, Out().sp().unicode().sp().latin())},
        {"popularimeter without rating", 3, "POPM", cstr("e"), prop(95, Out().chars("e").sp().sp())},
        {"link, two letters", 3, "LINK", str("TI"), prop(89, Out().chars("TI").sp().sp())},
        {"link, empty", 2, "LNK", {}, prop(89, Out().sp().sp())},
        {"position synchronisation, empty", 3, "POSS", {}, prop(96, Out().sp())},
        {"ownership, half a date", 3, "OWNE", Bytes{0} + cstr("$1") + str("2024"),
         prop(92, Out().chars("$1").sp().chars("2024").sp())},
        {"commercial, price and date", 3, "COMR", Bytes{0} + cstr("EUR") + str("2025"),
         prop(81, Out().chars("EUR").sp().chars("2025").sp(5))},
        {"commercial, encoding 1, up to received-as", 3, "COMR", Bytes{1} + cstr("E") + str("20251231") + cstr("u") + Bytes{4},
         prop(81, Out().chars("E").sp().chars("20251231").sp().chars("u").sp().ch(4).sp().unicode().sp().sp().latin())},
        {"encryption method without symbol", 3, "ENCR", str("own"), prop(82, Out().chars("own").sp())},
        {"group identification, empty", 3, "GRID", {}, prop(87, Out().sp())},
        {"private, empty", 3, "PRIV", {}, prop(93, Out())},
    });
}

// A length of 70000 does not fit in 16 bits: a 16-bit count would wrap to 4464 and cut the field
// short. Each row puts the long run in the frame's last sent field, with the shorter fields before
// it still expected.
TEST(AttachedFrames, LastFieldRunsPast65535Bytes) {
    const Bytes tail = pattern(70000, 251, 3);
    // Built once as raw bytes and appended with then(), so the rows that share the tail also share
    // one expectation for it.
    Out tailOut;
    tailOut.bytes(tail);
    // The ownership and private rows repeat a letter instead of using the tail. A private owner
    // ends at its first 0 byte, and a seller in encoding 0 turns a 0 byte into join(), so the
    // filler must contain none for the run to come out whole and unchanged.
    checkFrames({
        {"unique file identifier", 3, "UFID", cstr("o") + tail, prop(151, Out().chars("o").sp().then(tailOut))},
        {"play counter", 3, "PCNT", tail, prop(94, tailOut)},
        {"popularimeter", 4, "POPM", cstr("e") + Bytes{9} + tail, prop(95, Out().chars("e").sp().ch(9).sp().then(tailOut))},
        {"link", 3, "LINK", str("TIT2") + cstr("u") + tail, prop(89, Out().chars("TIT2").sp().chars("u").sp().then(tailOut))},
        {"position synchronisation", 3, "POSS", Bytes{1} + tail, prop(96, Out().ch(1).sp().then(tailOut))},
        {"ownership, encoding 0", 3, "OWNE", Bytes{0} + cstr("p") + str("20240101") + Bytes(70000, 's'),
         prop(92, Out().chars("p").sp().chars("20240101").sp().bytes(Bytes(70000, 's')))},
        {"private without a 0 byte", 3, "PRIV", Bytes(70000, 'q'), prop(93, Out().bytes(Bytes(70000, 'q')))},
    });
}

// The title after the picture is the check on position: "Song" comes out only if the stream lands
// exactly on the end of the 3 MB image. Adding up the sizes asked of the stream then shows that it
// got there by moving, not by reading.
TEST(AttachedFrames, PictureOfSeveralMegabytesIsPassedOverNotRead) {
    // 19 bytes in all: the encoding, 11 for the MIME type with its terminator, the picture type,
    // and 6 for the description with its terminator. Everything that is sent comes from these.
    const Bytes head = Bytes{0} + cstr("image/jpeg") + Bytes{3} + cstr("cover");
    Bytes body = head + pattern(3 * 1024 * 1024, 251, 1);
    const Out picture = Out().chars("image/jpeg").sp().ch(3).sp().chars("cover");
    const Bytes file = tag(4, frame("APIC", body), text("TIT2", "Song"));
    const Out expected = Out().section().then(prop(78, picture)).frameBreak().property(2, 118, Out().chars("Song"))
                             .frameBreak().endBreak();

    // The fields sit in the first bytes: no block, and the image is never read.
    for (bool refused : {false, true}) {
        const std::string label = refused ? "large picture, no memory" : "large picture";
        // Cleared before the refusal is set and before the instance exists, so each pass starts
        // from the same host state and the block check below concerns this pass alone.
        services().reset();
        // The count is 1, not 0, and open() must still succeed below. The expected calls are the
        // same as with memory available.
        if (refused) services().refuseAfter = 1;
        Recorder recorder;
        Instance instance(recorder);
        // The session is driven by hand because the test needs the stream itself afterwards, for
        // its readSizes.
        MemoryStream stream(file);
        ASSERT_EQ(instance.open(stream), 0);
        // section() is called once, before any read; read() is then repeated until the recorder
        // has seen an endBreak, as one call need not finish the file.
        instance.section(stream);
        while (recorder.endBreaks == 0) instance.read(stream);
        expectTrace(recorder.trace(), expected, label);
        EXPECT_EQ(bodyBlocks(), std::vector<uint32_t>{}) << label;
        // Counts what was requested, not what was delivered, so a read that runs into the end of
        // the file counts in full. The bound comes to 12,416 bytes against a picture of 3,145,728.
        uint64_t asked = 0;
        for (uint32_t n : stream.readSizes) asked += n;
        // Runs of 4 KB read ahead at most: the first, the trailer, one past the picture.
        EXPECT_LT(asked, 3u * 4096u + 128u) << label << ": bytes asked of the stream";
    }
}

}  // namespace
