// Nothing a file holds is lost: ID3v2.2 pictures and the iTunes ID3v2.2
// frames in their rows, frames with no number of their own sent named,
// chapters and tables of contents, values kept apart, ID3v1 fields that end
// where their value ends, and the trailer of a file of 4 GiB or more. Every
// case is read one-shot and stopped after every frame in fresh instances.
#include <gtest/gtest.h>

#include <algorithm>

#include "render_support.h"

using namespace rendertest;
using namespace testhost;

namespace {

// Builds the properties a trailer without a track number is expected to give, numbered on from the
// last property before it. trailerOut(1, {"T"}) expects "T" as property 2 and five empty
// properties, 3 to 7. No frame break is added, as the trailer's fields are not frames. A trailer
// with a track number has seven properties, so its case spells them out instead.
Out trailerOut(int last, const std::vector<std::string>& texts) {
    // The order here is the order of output, and texts is matched to it by index, so a caller's
    // list has to follow it: title, performer, album, year, comment, content type.
    const uint32_t numbers[] = {VwPropertyTitle, VwPropertyLeadPerformer, VwPropertyAlbumTitle, VwPropertyYear,
                                VwPropertyComment, VwPropertyContentType};
    Out out;
    // A field the caller leaves out still has its property, with empty text, so a reader that
    // dropped empty fields would fail here. The bound has to stay equal to the length of numbers.
    for (size_t i = 0; i < 6; ++i) out.property(last + 1 + int(i), numbers[i], Out().chars(i < texts.size() ? texts[i] : ""));
    return out;
}

TEST(KeptFrames, ID3v22FramesThatHaveAHome) {
    // An ID3v2.2 picture body: encoding, a format of exactly three characters with no 0 byte after
    // it, picture type, description ended by a 0 byte, then 300 bytes of image. The image bytes
    // are absent from pictureOut, which ends with the description.
    const Bytes picture = Bytes{0} + str("JPG") + Bytes{3} + cstr("cover") + pattern(300);
    const Out pictureOut = Out().chars("JPG").sp().ch(3).sp().chars("cover");
    // A flags byte, then 16 as the bits each value takes, so the eight bytes after it divide into
    // four values of two bytes. The expected output has a space after every value, the last one
    // included.
    const Bytes volume = Bytes{3, 16} + Bytes{1, 2, 3, 4, 5, 6, 7, 8};
    const Out volumeOut = Out().ch(3).sp().ch(16).sp().bytes({1, 2}).sp().bytes({3, 4}).sp().bytes({5, 6}).sp()
                              .bytes({7, 8}).sp();
    // The picture cut short holds two of its three format characters and neither type nor
    // description; both separating spaces are still expected, so the fields keep their positions.
    // The padded id is built with an explicit length of 4, because a std::string made from the
    // literal alone would stop at the 0 byte and give a three-letter id.
    checkFiles({
        {"a picture under the number of APIC, its image format where the MIME type stands",
         tag(2, frame("PIC", picture), text("TT2", "S")),
         prop(VwPropertyAttachedPicture, pictureOut).frameBreak()
             .property(2, VwPropertyTitle, Out().chars("S")).frameBreak()},
        {"a picture with a UTF-16 description",
         tag(2, frame("PIC", Bytes{1} + str("PNG") + Bytes{0} + le16z(u"d\u00e9") + pattern(20))),
         prop(VwPropertyAttachedPicture, Out().chars("PNG").sp().ch(0).sp().unicode().units({'d', 0xE9}).latin())
             .frameBreak()},
        {"a picture cut short keeps its layout's spaces", tag(2, frame("PIC", Bytes{0} + str("JP"))),
         prop(VwPropertyAttachedPicture, Out().chars("JP").sp().sp()).frameBreak()},
        {"a padded picture id in a later tag", tag(3, frame(std::string("PIC\0", 4), picture)),
         prop(VwPropertyAttachedPicture, pictureOut).frameBreak()},
        {"the volume frame under RVAD's number and layout", tag(2, frame("RVA", volume)),
         prop(VwPropertyRelativeVolume, volumeOut).frameBreak()},
        {"iTunes sort frames", tag(2, text("TSA", "a"), text("TSP", "p"), text("TST", "t")),
         prop(VwPropertyAlbumSortOrder, Out().chars("a")).frameBreak()
             .property(2, VwPropertyPerformerSortOrder, Out().chars("p")).frameBreak()
             .property(3, VwPropertyTitleSortOrder, Out().chars("t")).frameBreak()},
    });
}

// The number given to named() is the frame's place among the rendered frames, counted together
// with the numbered properties, so a named frame in second place moves the next property to 3.
TEST(KeptFrames, FramesWithNoNumberGoOutNamed) {
    // A frame that is passed over still gives its frame break but takes no place: in the last case
    // four breaks come first, and TIT2 is property 1 all the same. The link frame's body has no
    // encoding byte, so its text starts at the first byte, unlike the text frames here.
    checkFiles({
        {"compilation flag", tag(3, text("TCMP", "1")), Out().named(1, "TCMP", Out().chars("1")).frameBreak()},
        // The ID3v2.2 spellings that have a four-letter id are named by it.
        {"ID3v2.2 spellings", tag(2, text("TCP", "1"), text("TS2", "b"), text("TSC", "c"), text("GP1", "g"),
                                  text("MVN", "m"), text("MVI", "2")),
         Out().named(1, "TCMP", Out().chars("1")).frameBreak().named(2, "TSO2", Out().chars("b")).frameBreak()
             .named(3, "TSOC", Out().chars("c")).frameBreak().named(4, "GRP1", Out().chars("g")).frameBreak()
             .named(5, "MVNM", Out().chars("m")).frameBreak().named(6, "MVIN", Out().chars("2")).frameBreak()},
        {"other ID3v2.2 ids keep their three letters", tag(2, text("TXY", "x")),
         Out().named(1, "TXY", Out().chars("x")).frameBreak()},
        {"a padded ID3v2.2 spelling in a later tag", tag(4, text(std::string("TCP\0", 4), "1")),
         Out().named(1, "TCMP", Out().chars("1")).frameBreak()},
        {"a text frame with no row, UTF-8 values apart", tag(4, frame("TDRL", Bytes{3} + cstr("2001") + str("2002"))),
         Out().named(1, "TDRL", Out().unicode().chars("2001").join().chars("2002").latin()).frameBreak()},
        {"a UTF-16 text frame with no row", tag(3, frame("TKWD", Bytes{1} + le16z(u"news"))),
         Out().named(1, "TKWD", Out().unicode().chars("news").latin()).frameBreak()},
        {"iTunes grouping", tag(4, text("GRP1", "Work")), Out().named(1, "GRP1", Out().chars("Work")).frameBreak()},
        {"a link with no row: single-byte values, a 0 byte ends one",
         tag(4, frame("WFED", cstr("http://f") + str("http://g"))),
         Out().named(1, "WFED", Out().chars("http://f").join().chars("http://g")).frameBreak()},
        // A named frame takes a place like every rendered frame.
        {"numbered by place between numbered frames", tag(3, text("TIT2", "A"), text("TSO2", "B"), text("TPE1", "C")),
         prop(VwPropertyTitle, Out().chars("A")).frameBreak().named(2, "TSO2", Out().chars("B")).frameBreak()
             .property(3, VwPropertyLeadPerformer, Out().chars("C")).frameBreak()},
        {"binary frames with no number, odd ids and compressed frames are passed over",
         tag(4, frame("MCDI", {1, 2}), frame("PCST", {0, 0, 0, 0}), text("Tab1", "x"),
             withFormatFlags(text("TCMP", "1"), 0x08), text("TIT2", "A")),
         Out().frameBreaks(4).property(1, VwPropertyTitle, Out().chars("A")).frameBreak()},
    });
}

// Builds a frame to stand inside a chapter or table of contents: id, size, two zero flag bytes,
// body. The id has to be four characters, as nothing pads it. Cases that need a wrong or ambiguous
// size write the header by hand instead.
Bytes embedded(int version, const std::string& id, const Bytes& body) {
    // The size counts the body without the ten header bytes. Only from 128 bytes on do the two
    // forms differ: 208 is 00 00 01 50 as synchsafe and 00 00 00 D0 as a plain number.
    return Bytes(id.begin(), id.end()) + (version == 4 ? synchsafe32(uint32_t(body.size())) : be32(uint32_t(body.size()))) +
           Bytes{0, 0} + body;
}

// The fixed start of a chapter body: the element id with its 0 byte, then 16 bytes holding start
// time, end time and two offsets. Embedded frames are appended directly after it.
Bytes chapterHead(const std::string& element) {
    return cstr(element) + be32(0) + be32(5000) + be32(0xFFFFFFFF) + be32(0xFFFFFFFF);
}
// What chapterHead is expected to give, so the two have to change together. The four numbers go
// out as their stored big-endian bytes, 5000 being 00 00 13 88. No space follows the last one:
// each embedded text brings its own, and a chapter without any ends right there.
Out chapterHeadOut(const std::string& element) {
    return Out().chars(element).sp().bytes({0, 0, 0, 0}).sp().bytes({0, 0, 0x13, 0x88}).sp()
        .bytes({0xFF, 0xFF, 0xFF, 0xFF}).sp().bytes({0xFF, 0xFF, 0xFF, 0xFF});
}

TEST(KeptFrames, ChaptersAndTablesOfContents) {
    // In the first case this picture stands between the title and the subtitle, so "Sub" is found
    // only if the picture is stepped over by its exact size.
    const Bytes picture = Bytes{0} + cstr("image/png") + Bytes{3} + cstr("") + pattern(40);
    // The chapter cut short has two bytes of its start time, yet all four separators of a full
    // head are expected. With size byte 0x81 the body is 129 bytes, the encoding and 128 letters,
    // and "S" is found after it. With 00 00 01 00 the synchsafe reading gives 128, the encoding
    // and 127 letters; the walk then lands on the 'b' bytes, which are no frame header, so "S" is
    // not expected. An entry count is sent as stored, 255 even where one child follows.
    checkFiles({
        {"a chapter: element id, times, offsets, its title and subtitle; a picture passed over",
         tag(3, frame("CHAP", chapterHead("ch1") + embedded(3, "TIT2", Bytes{0} + str("Intro")) +
                                  embedded(3, "APIC", picture) + embedded(3, "TIT3", Bytes{1} + le16z(u"Sub")))),
         Out().named(1, "CHAP", chapterHeadOut("ch1").sp().chars("Intro").sp().unicode().chars("Sub").latin())
             .frameBreak()},
        {"ID3v2.4: synchsafe sizes, values apart, a user-defined frame passed over",
         tag(4, frame("CHAP", chapterHead("c") + embedded(4, "TXXX", Bytes{0} + cstr("d") + str("v")) +
                                  embedded(4, "TIT2", Bytes{3} + cstr("One") + str("Two") + Bytes(200, 0)))),
         Out().named(1, "CHAP", chapterHeadOut("c").sp().unicode().chars("One").join().chars("Two").latin())
             .frameBreak()},
        {"no embedded frames", tag(3, frame("CHAP", chapterHead("x"))),
         Out().named(1, "CHAP", chapterHeadOut("x")).frameBreak()},
        {"a chapter cut short keeps its layout's spaces", tag(3, frame("CHAP", cstr("x") + Bytes{1, 2})),
         Out().named(1, "CHAP", Out().chars("x").sp().bytes({1, 2}).sp().sp().sp()).frameBreak()},
        // The embedded frame claims far more than the chapter holds: it is
        // the bytes up to the chapter's end, and the tag's next frame is read
        // where the chapter ends.
        {"an embedded frame claiming past the chapter", tag(4, frame("CHAP", chapterHead("c") + Bytes{'T', 'I', 'T', '2',
                                                                                               0x7F, 0x7F, 0x7F, 0x7F,
                                                                                               0, 0, 0} + str("Cut")),
                                                           text("TPE1", "B")),
         Out().named(1, "CHAP", chapterHeadOut("c").sp().chars("Cut")).frameBreak()
             .property(2, VwPropertyLeadPerformer, Out().chars("B")).frameBreak()},
        // An embedded ID3v2.4 size is synchsafe unless a byte has its top bit
        // set; nothing past a text frame is read to check it.
        {"ID3v2.4: an embedded size with a top bit set is a plain number",
         tag(4, frame("CHAP", chapterHead("c") + str("TIT2") + Bytes{0, 0, 0, 0x81, 0, 0, 0} + Bytes(128, 'a') +
                                  embedded(4, "TIT3", Bytes{0} + str("S")))),
         Out().named(1, "CHAP", chapterHeadOut("c").sp().chars(std::string(128, 'a')).sp().chars("S")).frameBreak()},
        {"ID3v2.4: an embedded synchsafe size stands where the plain reading would end the frame",
         tag(4, frame("CHAP", chapterHead("c") + str("TIT2") + Bytes{0, 0, 1, 0, 0, 0, 0} + Bytes(127, 'a') +
                                  Bytes(128, 'b') + embedded(4, "TIT3", Bytes{0} + str("S")))),
         Out().named(1, "CHAP", chapterHeadOut("c").sp().chars(std::string(127, 'a'))).frameBreak()},
        {"an embedded frame's header cut by the chapter's end", tag(3, frame("CHAP", chapterHead("c") + str("TIT2\0\0"))),
         Out().named(1, "CHAP", chapterHeadOut("c")).frameBreak()},
        {"a table of contents: flags, entry count, children, title",
         tag(3, frame("CTOC", cstr("toc") + Bytes{3, 2} + cstr("ch1") + cstr("ch2") +
                                  embedded(3, "TIT2", Bytes{0} + str("Contents")))),
         Out().named(1, "CTOC", Out().chars("toc").sp().ch(3).sp().ch(2).sp().chars("ch1").sp().chars("ch2").sp()
                                    .chars("Contents"))
             .frameBreak()},
        // A count that says more than the body holds ends with the body.
        {"a count past the body's end", tag(4, frame("CTOC", cstr("t") + Bytes{0, 255} + cstr("a"))),
         Out().named(1, "CTOC", Out().chars("t").sp().ch(0).sp().ch(255).sp().chars("a")).frameBreak()},
        {"a chapter nested in a table of contents is passed over",
         tag(3, frame("CTOC", cstr("t") + Bytes{0, 1} + cstr("c") + embedded(3, "CHAP", chapterHead("c") +
                                                                                    embedded(3, "TIT2", Bytes{0, 'n'})))),
         Out().named(1, "CTOC", Out().chars("t").sp().ch(0).sp().ch(1).sp().chars("c")).frameBreak()},
    });
}

// Checks cost as well as output: a picture loaded and then thrown away would give the same trace,
// so the blocks asked for are examined separately.
TEST(KeptFrames, AChaptersPictureAfterItsTitleIsNeverRead) {
    const Bytes picture = Bytes{0} + cstr("image/jpeg") + Bytes{3} + cstr("") + pattern(100000);
    // The frame after the chapter shows that the reader still finds the chapter's end when it
    // leaves the 100,000 picture bytes alone.
    const Bytes file = tag(3, frame("CHAP", chapterHead("c") + embedded(3, "TIT2", Bytes{0} + str("T")) +
                                                embedded(3, "APIC", picture)),
                           text("TPE1", "B"));
    checkFiles({{"100 KB picture", file,
                 Out().named(1, "CHAP", chapterHeadOut("c").sp().chars("T")).frameBreak()
                     .property(2, VwPropertyLeadPerformer, Out().chars("B")).frameBreak()}});
    // checkFiles has already read this file in several ways; resetting here makes the list of
    // blocks below belong to the single run that follows.
    services().reset();
    runFile(file, "100 KB picture");
    EXPECT_EQ(bodyBlocks(), std::vector<uint32_t>{}) << "no host block for a picture that is passed over";
}

// join() stands for the separator put between values, while a slash that is part of a value is
// plain text. In the user-defined frame the first string is the description, so the separator
// stands between "a" and "b" and not after "d".
TEST(KeptFrames, ValuesKeptApart) {
    checkFiles({
        {"two artists", tag(4, frame("TPE1", Bytes{0} + cstr("Foo") + str("Bar"))),
         prop(VwPropertyLeadPerformer, Out().chars("Foo").join().chars("Bar")).frameBreak()},
        {"a single value as it is, spaces and slashes included", tag(3, text("TPE1", "AC / DC")),
         prop(VwPropertyLeadPerformer, Out().chars("AC / DC")).frameBreak()},
        {"user-defined values", tag(3, frame("TXXX", Bytes{1} + le16z(u"d") + le16z(u"a") + le16z(u"b"))),
         Out().named(1, Out().unicode().chars("d").latin(), Out().unicode().chars("a").join().chars("b").latin())
             .frameBreak()},
    });
}

TEST(KeptFrames, TrailerFieldsEndWhereTheirValueEnds) {
    // With track number 3 present, the content type moves from sixth to seventh place, and genre
    // 255 gives it empty text. The empty album and comment keep their properties too.
    Bytes stale = v1({"Skupinove foto", "A", "", "2001", "", 3, 255});
    const Bytes left = {0x1C, 0x06, 'Q', 0xF8, 'x'};
    // Offset 3 skips the "TAG" marker. The title's 14 characters are followed by its 0 byte at
    // index 14, so the five stale bytes fill indexes 15 to 19, still inside the 30-byte title
    // field. None of them may appear in the output.
    std::copy(left.begin(), left.end(), stale.begin() + 3 + 15);  // behind the title's 0 byte
    // The second case has no 0 byte to rely on at the end of the text itself: the spaces that pad
    // a value are expected to be dropped.
    checkFiles({
        {"bytes left behind a 0 byte", stale,
         Out().property(0 + 1, VwPropertyTitle, Out().chars("Skupinove foto")).property(2, VwPropertyLeadPerformer, Out().chars("A"))
             .property(3, VwPropertyAlbumTitle, Out()).property(4, VwPropertyYear, Out().chars("2001"))
             .property(5, VwPropertyComment, Out()).property(6, VwPropertyTrackNumber, Out().chars("3"))
             .property(7, VwPropertyContentType, Out())},
        {"space padding", v1({"Title                         ", "Artist   "}),
         trailerOut(0, {"Title", "Artist", "", "", "", ""})},
    });
}

TEST(KeptFrames, TheTrailerOfAFileOf4GiBOrMore) {
    const Bytes head = tag(3, text("TIT2", "A"));
    // The tag's title takes place 1, which is why both trailers below start from trailerOut(1,
    // ...). It is const and used twice, so each case appends to a copy.
    const Out title = prop(VwPropertyTitle, Out().chars("A")).frameBreak();
    // Makes options for a stream that reports 5 GiB and 17 bytes, with the trailer supplied as its
    // tail. That length does not fit 32 bits: cut to them it would be 1 GiB and 17 bytes, and the
    // trailer would be sought in the wrong place. The ull suffix matters, since 5 << 30 overflows
    // a 32-bit int.
    auto huge = [](bool offers64) {
        SessionOptions options;
        // offers64 is captured by value because the options, and this function inside them,
        // outlive the call to huge; a reference would dangle by the time a stream is shaped.
        options.shapeStream = [offers64](MemoryStream& stream) {
            stream.length = (5ull << 30) + 17;
            stream.tail = v1({"T"});
            stream.getInfoAnswer = offers64 ? 0 : -1;
        };
        return options;
    };
    // Both calls expect the same output, so the lack of 64-bit positioning must not show in what
    // the host receives.
    checkFiles({{"with 64-bit positioning", head, Out(title).then(trailerOut(1, {"T"}))}}, huge(true));
    // Without it the length cannot be told, but the trailer is read from the
    // end, where a seek lands without it.
    checkFiles({{"without 64-bit positioning", head, Out(title).then(trailerOut(1, {"T"}))}}, huge(false));
}

}  // namespace
