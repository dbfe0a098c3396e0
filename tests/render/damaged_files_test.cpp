// Damaged and ID3v2.4 files as well-kept readers read them: each case is a
// file as a real writer stores it (unsynchronised, with grouping bytes and
// data-length indicators, plain ID3v2.4 sizes, padded ID3v2.2 ids, unmarked
// little-endian UTF-16, ...) and the calls a host sees for it, which are
// those of the same tag written plainly. Every case is also read stopping
// after every frame in fresh instances, which must change nothing.
#include <gtest/gtest.h>

#include "render_support.h"

using namespace rendertest;
using namespace testhost;

namespace {

// Returns 2 × count bytes. Unsynchronisation stores each FF 00 as FF 00 00, so the 6,000 bytes
// made for 3,000 pairs take about 9,000 in the file, and the reader has to drop a byte from every
// pair while keeping the 00 that belongs to the content.
Bytes pairsOfFF00(size_t count) {
    Bytes pairs;
    for (size_t i = 0; i < count; ++i) pairs.insert(pairs.end(), {0xFF, 0x00});
    return pairs;
}

// A title in UTF-16 that holds FF bytes (its mark, and U+00FF): the bytes an
// unsynchronising writer changes.
const Bytes kTitleWithFF = Bytes{1, 0xFF, 0xFE, 'S', 0, 0xFF, 0};
// The mark FF FE only selects little-endian order and is not sent. The two units after it are 53
// 00, sent as 'S', and FF 00, sent as 0xFF. There is no terminator, so the string ends with the
// body.
const Out kTitleWithFFOut = Out().unicode().units({'S', 0xFF}).latin();

// TDRC shares the property of the year and TDOR that of the original year, and the text goes out
// uncut, time of day included. In the last case the 00 that cstr puts after "2004" separates two
// values, which join() stands for in the expected calls; UTF-8 text is sent inside the 16-bit
// bracket.
TEST(DamagedFiles, TimesOfID3v24HaveTheYearsHomes) {
    checkFiles({
        {"recording time as the year, sent whole", tag(4, text("TDRC", "2004-05-06T12:00")),
         prop(VwPropertyYear, Out().chars("2004-05-06T12:00")).frameBreak()},
        {"original release time as the original year", tag(4, text("TDOR", "1999"), text("TIT2", "S")),
         prop(VwPropertyOriginalYear, Out().chars("1999")).frameBreak()
             .property(2, VwPropertyTitle, Out().chars("S")).frameBreak()},
        {"in UTF-8 with two values", tag(4, frame("TDRC", Bytes{3} + cstr("2004") + str("2005"))),
         prop(VwPropertyYear, Out().unicode().chars("2004").join().chars("2005").latin()).frameBreak()},
    });
}

// In versions 2 and 3 the finished tag is unsynchronised as a whole, so frame sizes count the
// bytes before stuffing and frame headers may be stuffed too. In version 4 the body is
// unsynchronised before frame() wraps it, so the size counts stored bytes: kTitleWithFF is 7 bytes
// long but 9 as stored, FF 00 FE for its mark and FF 00 00 for U+00FF. A walk that mixed up the
// two ways of counting would miss the TPE1 frame that follows.
TEST(DamagedFiles, UnsynchronisedTagsAreReadAsWritten) {
    const Bytes picture = Bytes{0} + cstr("image/png") + Bytes{3} + cstr("c") + Bytes(300, 0xFF);
    // The 300 image bytes are never sent, so output stops at the description. What shows that they
    // were measured correctly is that the next frame is still found.
    const Out pictureOut = Out().chars("image/png").sp().ch(3).sp().chars("c");
    // The frame's size (300 + 17) holds no FF, its body many: read as stored,
    // the walk would lose every frame after it.
    checkFiles({
        {"version 3: headers and bodies",
         unsynchronisedTag(tag(3, frame("TIT2", kTitleWithFF), frame("APIC", picture), text("TPE1", "B"))),
         prop(VwPropertyTitle, kTitleWithFFOut).frameBreak().property(2, VwPropertyAttachedPicture, pictureOut)
             .frameBreak().property(3, VwPropertyLeadPerformer, Out().chars("B")).frameBreak()},
        {"version 3: a frame size holding FF", unsynchronisedTag(tag(3, frame("PRIV", cstr("o") + Bytes(254, 'x')),
                                                                     text("TPE1", "B"))),
         prop(VwPropertyPrivate, Out().chars("o")).frameBreak()
             .property(2, VwPropertyLeadPerformer, Out().chars("B")).frameBreak()},
        {"version 2", unsynchronisedTag(tag(2, frame("TT2", kTitleWithFF), text("TP1", "B"))),
         prop(VwPropertyTitle, kTitleWithFFOut).frameBreak()
             .property(2, VwPropertyLeadPerformer, Out().chars("B")).frameBreak()},
        {"version 3: the extended header too",
         unsynchronisedTag(tag(TagShape(3).extendedHeader(6), frame("TIT2", kTitleWithFF))),
         prop(VwPropertyTitle, kTitleWithFFOut).frameBreak()},
        {"version 3: a body of FF 00 pairs", unsynchronisedTag(tag(3, frame("PRIV", cstr("o") + pairsOfFF00(3000)),
                                                                   text("TPE1", "B"))),
         prop(VwPropertyPrivate, Out().chars("o")).frameBreak()
             .property(2, VwPropertyLeadPerformer, Out().chars("B")).frameBreak()},
        // The 00 after a frame's last FF goes with that frame; the next starts past it.
        {"version 3: a frame ending in FF", unsynchronisedTag(tag(3, frame("TIT2", Bytes{0, 'A', 0xFF}), text("TPE1", "B"))),
         prop(VwPropertyTitle, Out().chars("A").ch(0xFF)).frameBreak()
             .property(2, VwPropertyLeadPerformer, Out().chars("B")).frameBreak()},
        {"version 4: frames flagged", tag(4, withFormatFlags(frame("TIT2", unsynchronised(kTitleWithFF)), 0x02),
                                          text("TPE1", "B")),
         prop(VwPropertyTitle, kTitleWithFFOut).frameBreak()
             .property(2, VwPropertyLeadPerformer, Out().chars("B")).frameBreak()},
        {"version 4: the tag flagged, headers as stored",
         [] {
             Bytes t = tag(4, frame("TIT2", unsynchronised(kTitleWithFF)), text("TPE1", "B"));
             // Byte 5 of the tag header holds the flags, after "ID3" and two version bytes, and
             // 0x80 marks unsynchronisation. The frame's own flag 0x02 stays clear here, so the
             // tag's flag alone has to get the body resynchronised.
             t[5] |= 0x80;
             return t;
         }(),
         prop(VwPropertyTitle, kTitleWithFFOut).frameBreak()
             .property(2, VwPropertyLeadPerformer, Out().chars("B")).frameBreak()},
    });
}

TEST(DamagedFiles, ResynchronisationEndsAtTheTagsEnd) {
    // The tag's last stored byte is an FF whose 00 the writer left out: what
    // follows the tag (a second tag, then the trailer) is read as it stands.
    Bytes first = unsynchronisedTag(tag(3, frame("TIT2", Bytes{0, 'A', 0xFF})));
    // Only the stuffed 00 is dropped, which leaves FF as the tag's last byte. The byte after it in
    // the file is then the "I" of the second tag, which must not be taken as part of this one.
    first.pop_back();
    // The header's size has to shrink with the tag, or the tag would claim the first byte of the
    // next one. Byte 9 is the lowest size byte; it goes from 14 (10 of frame header, 3 of body, 1
    // stuffed) to 13, so nothing is borrowed from byte 8.
    first[9] = uint8_t(first[9] - 1);
    checkFiles({
        {"a final FF without its 00", join(first, tag(3, text("TPE1", "B")), audio(100), v1({"T"})),
         prop(VwPropertyTitle, Out().chars("A").ch(0xFF)).frameBreak()
             .property(2, VwPropertyLeadPerformer, Out().chars("B")).frameBreak()
             .property(3, VwPropertyTitle, Out().chars("T")).property(4, VwPropertyLeadPerformer, Out())
             .property(5, VwPropertyAlbumTitle, Out()).property(6, VwPropertyYear, Out())
             .property(7, VwPropertyComment, Out()).property(8, VwPropertyContentType, Out())},
    });
}

// The extra fields come before the encoding byte, so a reader that kept them would take the group
// byte 9 for the encoding. In version 4 the order is group byte, then a four-byte synchsafe
// length, then the data. Flags 0x43 combine 0x40 for the group, 0x02 for unsynchronisation and
// 0x01 for the length, and that length, 7, counts the title after resynchronisation, not its 9
// stored bytes. A frame passed over still gives its frame break but uses up no tag id, so TALB,
// third in its tag, is property 1.
TEST(DamagedFiles, GroupingBytesAndDataLengthsAreNotContent) {
    checkFiles({
        {"version 3 grouping byte", tag(3, withFormatFlags(frame("TIT2", Bytes{9, 0} + str("G")), 0x20)),
         prop(VwPropertyTitle, Out().chars("G")).frameBreak()},
        {"version 4 grouping byte", tag(4, withFormatFlags(frame("TIT2", Bytes{9, 0} + str("G")), 0x40)),
         prop(VwPropertyTitle, Out().chars("G")).frameBreak()},
        {"version 4 data-length indicator", tag(4, withFormatFlags(frame("TIT2", synchsafe32(2) + Bytes{0} + str("D")), 0x01)),
         prop(VwPropertyTitle, Out().chars("D")).frameBreak()},
        {"version 4 group, length and unsynchronisation",
         tag(4, withFormatFlags(frame("TIT2", Bytes{9} + synchsafe32(7) + unsynchronised(kTitleWithFF)), 0x43)),
         prop(VwPropertyTitle, kTitleWithFFOut).frameBreak()},
        {"compressed frames without a data-length indicator and encrypted frames are passed over",
         tag(4, withFormatFlags(text("TIT2", "zipped"), 0x08), withFormatFlags(text("TPE1", "secret"), 0x04),
             text("TALB", "A")),
         Out().frameBreak().frameBreak().property(1, VwPropertyAlbumTitle, Out().chars("A")).frameBreak()},
    });
}

// A size is judged by where it leads: to another frame, to padding or to the tag's end. Read as
// synchsafe, the plain 256 gives 128, which lands among the letters 't' and fits none of these.
// The last case is the reverse: synchsafe 256 is stored as 00 00 02 00, which read plainly is 512
// and runs past the end of the tag. In 0x90 the top bit is set, which no synchsafe byte can have,
// so that size is a plain 144.
TEST(DamagedFiles, PlainID3v24SizesAreReadWhereTheyFit) {
    const Bytes longTitle = Bytes{0} + Bytes(255, 't');  // 256 bytes: 00 00 01 00 read as synchsafe is 128
    checkFiles({
        {"plain size lands on the next frame",
         tag(4, frameWithSize("TIT2", be32(256), longTitle), text("TPE1", "B")),
         prop(VwPropertyTitle, Out().bytes(Bytes(255, 't'))).frameBreak()
             .property(2, VwPropertyLeadPerformer, Out().chars("B")).frameBreak()},
        {"plain size lands on padding", tag(4, frameWithSize("TIT2", be32(256), longTitle), padding(10)),
         prop(VwPropertyTitle, Out().bytes(Bytes(255, 't'))).frameBreak()},
        {"plain size ends the tag", tag(4, frameWithSize("TIT2", be32(256), longTitle)),
         prop(VwPropertyTitle, Out().bytes(Bytes(255, 't'))).frameBreak()},
        {"a size byte with its top bit set is plain",
         tag(4, frameWithSize("TIT2", be32(0x90), Bytes{0} + Bytes(0x8F, 'u')), text("TPE1", "B")),
         prop(VwPropertyTitle, Out().bytes(Bytes(0x8F, 'u'))).frameBreak()
             .property(2, VwPropertyLeadPerformer, Out().chars("B")).frameBreak()},
        {"synchsafe where it fits", tag(4, frameWithSize("TIT2", synchsafe32(256), longTitle), text("TPE1", "B")),
         prop(VwPropertyTitle, Out().bytes(Bytes(255, 't'))).frameBreak()
             .property(2, VwPropertyLeadPerformer, Out().chars("B")).frameBreak()},
    });
}

TEST(DamagedFiles, ID3v22IdsPaddedInLaterTags) {
    // The explicit length 4 keeps the 00 in the id; built from the literal alone, the string would
    // stop after three characters. In the linked frame the id inside the body has no padding, so
    // "u" starts right after "TT2", and reading four bytes there would take the "u" into the id
    // and leave the URL empty.
    const std::string tp1("TP1\0", 4), lnk("LNK\0", 4);
    checkFiles({
        {"text frame", tag(3, text(tp1, "P"), text("TIT2", "S")),
         prop(VwPropertyLeadPerformer, Out().chars("P")).frameBreak()
             .property(2, VwPropertyTitle, Out().chars("S")).frameBreak()},
        {"in version 4", tag(4, text(std::string("TAL\0", 4), "A")), prop(VwPropertyAlbumTitle, Out().chars("A")).frameBreak()},
        {"a linked frame keeps its 3-byte id", tag(3, frame(lnk, str("TT2") + cstr("u") + str("i"))),
         prop(VwPropertyLinkedInformation, Out().chars("TT2").sp().chars("u").sp().chars("i")).frameBreak()},
        // A text frame all the same: it goes out named by its three letters.
        {"a padded text id with no row of its own", tag(3, text(std::string("TIT\0", 4), "x")),
         Out().named(1, "TIT", Out().chars("x")).frameBreak()},
        {"a padded binary id with no row of its own is passed over", tag(3, frame(std::string("MCI\0", 4), {1, 2})),
         Out().frameBreak()},
    });
}

// Without a mark, encoding 1 is taken as little-endian when a string's first byte is set and its
// second is 0, as in 48 00 for 'H'. Encoding 2 gets no such guess, so the same two bytes are the
// unit 0x4800. The test is made afresh for each value: in the last case 'R' 00 is little-endian,
// 00 00 ends it, and 00 'P' is big-endian.
TEST(DamagedFiles, UnmarkedLittleEndianUtf16) {
    checkFiles({
        {"encoding 1: first byte set, second 0", tag(3, frame("TIT2", Bytes{1, 'H', 0, 'i', 0})),
         prop(VwPropertyTitle, Out().unicode().chars("Hi").latin()).frameBreak()},
        {"encoding 1: big-endian stays big-endian", tag(3, frame("TIT2", Bytes{1, 0, 'H', 0, 'i'})),
         prop(VwPropertyTitle, Out().unicode().chars("Hi").latin()).frameBreak()},
        {"encoding 2 is big-endian", tag(4, frame("TIT2", Bytes{2, 'H', 0})),
         prop(VwPropertyTitle, Out().unicode().units({0x4800}).latin()).frameBreak()},
        {"each value on its own", tag(4, frame("TCON", Bytes{1, 'R', 0, 0, 0, 0, 'P'})),
         prop(VwPropertyContentType, Out().unicode().chars("R").join().chars("P").latin()).frameBreak()},
    });
}

}  // namespace
