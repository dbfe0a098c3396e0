// Audio-adjustment, timing and buffer frames: stored numbers as raw byte
// values grouped by spaces; the seek frame's body always in workBuffer.
#include <gtest/gtest.h>

#include <functional>

#include "internals.h"
#include "render_support.h"

using namespace testhost;
using namespace rendertest;

namespace {

// Grouping matters as much as the values: bytes({3, 4}) is one unsplit group, while
// ch(3).sp().ch(4) is two fields. The event timing rows drop the leading format byte. The version
// 4 volume layout puts no space between identification and first channel, though the version 4
// equalisation layout does. In the version 3 equalisation layout the first byte of each group is
// split into its top bit and the low seven, so 129 gives 128 and 1, and 0x7F gives 0 and 127.
TEST(AudioFrames, EachLayoutWithAllItsFields) {
    // Reverb gets 14 bytes in one row and 12 in the other with the same expected output, which
    // fixes the end of that layout at 12 bytes.
    checkFrames({
        {"event timing codes", 3, "ETCO", {2, 1, 0, 0, 0, 16},
         prop(85, Out().ch(1).sp().ch(0).sp().ch(0).sp().ch(0).sp().ch(16).sp())},
        {"event timing codes, format byte alone", 3, "ETCO", {2}, prop(85, Out())},
        {"three-letter event timing codes", 2, "ETC", {1, 10}, prop(85, Out().ch(10).sp())},
        {"location lookup table", 3, "MLLT", pattern(10, 251, 1),
         prop(91, Out().bytes({1, 2}).sp().bytes({3, 4, 5}).sp().bytes({6, 7, 8}).sp().bytes({9, 10}))},
        {"three-letter location lookup table", 2, "MLL", pattern(9, 251, 1),
         prop(91, Out().bytes({1, 2}).sp().bytes({3, 4, 5}).sp().bytes({6, 7, 8}).sp().bytes({9}))},
        {"relative volume, version 4 layout", 4, "RVA2", cstr("ab") + Bytes{1, 255, 240, 8, 64},
         prop(99, Out().chars("ab").ch(1).sp().bytes({255, 240}).sp().ch(8).sp().ch(64).sp())},
        {"relative volume, empty identification, two channels", 4, "RVA2", Bytes{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
         prop(99, Out().ch(1).sp().bytes({2, 3}).sp().ch(4).sp().ch(5).sp().ch(6).sp().bytes({7, 8}).sp().ch(9).sp().ch(10).sp())},
        {"equalisation, version 4 layout", 4, "EQU2", Bytes{1} + cstr("x") + Bytes{3, 232, 0, 10},
         prop(84, Out().ch(1).sp().chars("x").sp().bytes({3, 232}).sp().bytes({0, 10}).sp())},
        {"reverb", 3, "RVRB", pattern(14, 251, 1),
         prop(100, Out().bytes({1, 2}).sp().bytes({3, 4}).sp().ch(5).sp().ch(6).sp().ch(7).sp().ch(8).sp().ch(9).sp()
                       .ch(10).sp().ch(11).sp().ch(12))},
        {"three-letter reverb", 2, "REV", pattern(12, 251, 1),
         prop(100, Out().bytes({1, 2}).sp().bytes({3, 4}).sp().ch(5).sp().ch(6).sp().ch(7).sp().ch(8).sp().ch(9).sp()
                       .ch(10).sp().ch(11).sp().ch(12))},
        {"buffer size", 3, "RBUF", {0, 16, 0, 1, 0, 0, 4, 0}, prop(97, Out().bytes({0, 16, 0}).sp().ch(1).sp().bytes({0, 0, 4, 0}))},
        {"buffer size, bytes past 7 not sent", 2, "BUF", {0, 16, 0, 1, 0, 0, 4, 0, 99},
         prop(97, Out().bytes({0, 16, 0}).sp().ch(1).sp().bytes({0, 0, 4, 0}))},
        {"seek", 4, "SEEK", {0, 0, 1, 0}, prop(101, Out().bytes({0, 0, 1, 0}))},
        {"seek point index", 4, "ASPI", pattern(13, 251, 1),
         prop(79, Out().bytes({1, 2, 3, 4}).sp().bytes({5, 6, 7, 8}).sp().bytes({9, 10}).sp().ch(11).sp().ch(12).sp()
                      .ch(13).sp())},
        {"equalisation, version 3 layout", 3, "EQUA", {16, 129, 35, 0, 16},
         prop(83, Out().ch(16).sp().ch(128).sp().ch(1).sp().ch(35).sp().ch(0).sp().ch(0).sp().ch(16).sp())},
        {"three-letter equalisation", 2, "EQU", {16, 0x7F, 1}, prop(83, Out().ch(16).sp().ch(0).sp().ch(127).sp().ch(1).sp())},
        {"relative volume, version 3 layout", 3, "RVAD", {3, 16, 1, 0, 2, 0},
         prop(98, Out().ch(3).sp().ch(16).sp().bytes({1, 0}).sp().bytes({2, 0}).sp())},
        {"line feeds are plain bytes", 3, "ETCO", {0, 10}, prop(85, Out().ch(10).sp())},
    });
}

// Bytes a short frame lacks are not sent; the spaces the layout puts around
// them are, in a cut-short group too.
TEST(AudioFrames, ShortBodiesSendTheirSpaces) {
    // A repeated group sends all its spaces once its first byte is there, and none if it never
    // starts. {0, 1, 255} opens a volume channel with four spaces, one after the 1 and three after
    // the 255, whereas "id" alone sends no space. Fixed layouts send theirs regardless: reverb has
    // nine, so 3 bytes of body leave sp(8) after the first.
    checkFrames({
        {"location lookup table of 3 bytes", 3, "MLLT", {1, 2, 3}, prop(91, Out().bytes({1, 2}).sp().ch(3).sp().sp())},
        {"location lookup table, empty", 3, "MLLT", {}, prop(91, Out().sp(3))},
        {"reverb of 3 bytes", 3, "RVRB", {1, 2, 3}, prop(100, Out().bytes({1, 2}).sp().ch(3).sp(8))},
        {"buffer size, empty", 3, "RBUF", {}, prop(97, Out().sp(2))},
        {"seek point index of 5 bytes", 4, "ASPI", {1, 2, 3, 4, 5}, prop(79, Out().bytes({1, 2, 3, 4}).sp().ch(5).sp(3))},
        {"relative volume group cut short", 4, "RVA2", {0, 1, 255}, prop(99, Out().ch(1).sp().ch(255).sp(3))},
        {"relative volume, identification alone", 4, "RVA2", cstr("id"), prop(99, Out().chars("id"))},
        {"equalisation version 4, group cut short", 4, "EQU2", Bytes{1, 0, 3}, prop(84, Out().ch(1).sp().sp().ch(3).sp().sp())},
        {"equalisation version 4, empty", 4, "EQU2", {}, prop(84, Out().sp(2))},
        {"equalisation version 3, group cut short", 3, "EQUA", {16, 129}, prop(83, Out().ch(16).sp().ch(128).sp().ch(1).sp().sp())},
        {"equalisation version 3, empty", 3, "EQUA", {}, prop(83, Out().sp())},
        {"relative volume version 3, group cut short", 3, "RVAD", {3, 16, 1}, prop(98, Out().ch(3).sp().ch(16).sp().ch(1).sp())},
        {"relative volume version 3, one byte", 3, "RVAD", {3}, prop(98, Out().ch(3).sp().sp())},
        {"event timing codes, empty", 3, "ETCO", {}, prop(85, Out())},
        {"seek, empty", 4, "SEEK", {}, prop(101, Out())},
    });
}

// Lengths above 65535 catch a position or count kept in 16 bits. The expected output is computed
// from the body by the layout helper, with a fixed head and a repeated group for each frame.
TEST(AudioFrames, RepeatedFieldsRunPast65535Bytes) {
    const size_t n = 70001;  // odd, so the groups of two after one leading byte come out whole
    const Bytes body = pattern(n, 251, 1);
    // The expected output of a layout over the first `length` bytes of body.
    auto layout = [](size_t length, std::function<void(Out&)> head, size_t from, size_t step,
                     std::function<void(Out&, size_t)> group) {
        Out out;
        head(out);
        // Only a group's first byte is compared with length, so a group that reads p + 1 needs
        // length - from to be a multiple of step. Equalisation has (70001 - 1) / 2 = 35000 groups
        // and relative volume (70000 - 2) / 2 = 34999.
        for (size_t p = from; p < length; p += step) group(out, p);
        return out;
    };
    // There is no range check here. The highest index used is p + 1 in the last equalisation
    // group, 70000, which is the body's last byte.
    auto b = [&body](size_t at) { return uint32_t(body[at]); };
    // Each starting offset equals the bytes the head has used up: 1 for event timing, whose format
    // byte is skipped without output, and 8 for the lookup table, whose remaining bytes follow one
    // another without spaces. Relative volume has two leading bytes, not one, so its body is a
    // byte shorter to keep the pairs whole.
    checkFrames({
        {"event timing codes", 3, "ETCO", body,
         prop(85, layout(n, [](Out&) {}, 1, 1, [&](Out& o, size_t p) { o.ch(b(p)).sp(); }))},
        {"location lookup table", 3, "MLLT", body,
         prop(91, layout(n, [&](Out& o) { o.bytes({b(0), b(1)}).sp().bytes({b(2), b(3), b(4)}).sp().bytes({b(5), b(6), b(7)}).sp(); },
                         8, 1, [&](Out& o, size_t p) { o.ch(b(p)); }))},
        {"seek point index", 4, "ASPI", body,
         prop(79, layout(n, [&](Out& o) {
                  // The head covers 4 + 4 + 2 + 1 = 11 bytes, so the single-byte groups start at
                  // offset 11.
                  o.bytes({b(0), b(1), b(2), b(3)}).sp().bytes({b(4), b(5), b(6), b(7)}).sp().bytes({b(8), b(9)}).sp().ch(b(10)).sp();
              }, 11, 1, [&](Out& o, size_t p) { o.ch(b(p)).sp(); }))},
        {"equalisation, version 3 layout", 3, "EQUA", body,
         prop(83, layout(n, [&](Out& o) { o.ch(b(0)).sp(); }, 1, 2,
                         [&](Out& o, size_t p) { o.ch(b(p) & 0x80).sp().ch(b(p) & 0x7F).sp().ch(b(p + 1)).sp(); }))},
        {"relative volume, version 3 layout", 3, "RVAD", Bytes(body.begin(), body.end() - 1),
         prop(98, layout(n - 1, [&](Out& o) { o.ch(b(0)).sp().ch(b(1)).sp(); }, 2, 2,
                         [&](Out& o, size_t p) { o.bytes({b(p), b(p + 1)}).sp(); }))},
    });

    // Groups after a terminated identification: a body with no 0 byte but the
    // terminator, 5-byte channels and 4-byte points coming out whole.
    Bytes channels = cstr("id");
    Out channelsOut;
    channelsOut.chars("id");
    Bytes points = Bytes{1} + cstr("id");
    Out pointsOut;
    pointsOut.ch(1).sp().chars("id").sp();
    // The size of channels ends the loop: it starts at 3 bytes and grows by 5, so 14000 turns take
    // it to 70003. Bodies and expected outputs grow together, which keeps them in step.
    for (uint32_t k = 0; channels.size() < n; ++k) {
        // Runs from 1 to 250 and is never 0, so the terminator after "id" stays the only 0 byte.
        // The changing value makes a lost or repeated group show up in the comparison.
        uint8_t v = uint8_t(1 + k % 250);
        channels.insert(channels.end(), {v, 2, 3, 4, 5});
        channelsOut.ch(v).sp().bytes({2, 3}).sp().ch(4).sp().ch(5).sp();
        points.insert(points.end(), {v, 7, 8, 9});
        pointsOut.bytes({v, 7}).sp().bytes({8, 9}).sp();
    }
    checkFrames({
        {"relative volume, version 4 layout", 4, "RVA2", channels, prop(99, channelsOut)},
        {"equalisation, version 4 layout", 4, "EQU2", points, prop(84, pointsOut)},
    });
}

// Sizes on either side of LargeFrameThreshold must give identical output, so the expectations are
// built once, outside the loop.
TEST(AudioFrames, BothBuffersSendTheSame) {
    // The reverb and buffer-size layouts end early: what follows them is read, never sent.
    const Out reverb = Out().bytes({1, 2}).sp().bytes({3, 4}).sp().ch(5).sp().ch(6).sp().ch(7).sp().ch(8).sp().ch(9).sp()
                           .ch(10).sp().ch(11).sp().ch(12);
    const Out buffer = Out().bytes({1, 2, 3}).sp().ch(4).sp().bytes({5, 6, 7, 8});
    for (uint32_t length : {uint32_t(LargeFrameThreshold), uint32_t(LargeFrameThreshold + 1)}) {
        // The pattern begins 1, 2, 3 whatever its length, and only the first 12 or 8 bytes are
        // sent, which is why one expectation fits both sizes.
        Bytes body = pattern(length, 251, 1);
        const std::string size = " of " + std::to_string(length) + " bytes";
        checkFrames({{"reverb" + size, 3, "RVRB", body, prop(100, reverb)},
                     {"buffer size" + size, 3, "RBUF", body, prop(97, buffer)}});
    }
}

// The seek frame never takes a host block: at most the first 16,384 bytes
// are read and sent, and the stream is moved past the rest.
TEST(AudioFrames, SeekFrameKeepsToWorkBuffer) {
    // The sizes lie at the threshold for other frames, at exactly a full buffer, one byte over it
    // and far over it.
    for (uint32_t length : {uint32_t(LargeFrameThreshold), uint32_t(VW_WORK_BUFFER_SIZE), uint32_t(VW_WORK_BUFFER_SIZE + 1),
                            uint32_t(70000)}) {
        const std::string label = "seek of " + std::to_string(length) + " bytes";
        services().reset();
        const Bytes body = pattern(length, 251, 1);
        SessionResult run = runFile(tag(4, frame("SEEK", body), text("TIT2", "Song")), label);
        Out sent;
        // Up to the buffer size the whole body is expected; at 70000 bytes only the first 16,384
        // are, leaving 53,616 to pass over. The title expected next comes out only if that skip
        // ends exactly at the following frame.
        sent.bytes(Bytes(body.begin(), body.begin() + std::min<size_t>(length, VW_WORK_BUFFER_SIZE)));
        expectTrace(run.trace(),
                    Out().section().then(prop(101, sent)).frameBreak().property(2, 118, Out().chars("Song")).frameBreak()
                        .endBreak(),
                    label);
        EXPECT_EQ(bodyBlocks(), std::vector<uint32_t>{}) << label;
    }
}

// The claimed size is 2^27, or 134,217,728, which fits the 28 bits a synchsafe field can hold,
// while the tag really has 100 bytes of body. Following the claim would carry the stream past the
// trailer.
TEST(AudioFrames, SeekFrameClaimingMoreThanTheFile) {
    // The claim runs past the tag and the file: the body is the bytes up to
    // the tag's end, and the trailer after it is read.
    const Bytes body = pattern(100, 251, 1);
    const Bytes trailer = v1({"T"});
    SessionResult run = runFile(join(tag(4, frameWithSize("SEEK", synchsafe32(1u << 27), body)), trailer), "long seek claim");
    // The trailer's title "T" and its five empty fields, numbered on from the seek frame as 2 to
    // 7, show that reading resumed right after the tag.
    expectTrace(run.trace(),
                Out().section().then(prop(101, Out().bytes(body))).frameBreak()
                    .property(2, 118, Out().chars("T")).property(3, 132, Out()).property(4, 105, Out())
                    .property(5, 150, Out()).property(6, 80, Out()).property(7, 108, Out()).endBreak(),
                "long seek claim");
    // The claimed size must not lead to a host block either.
    EXPECT_EQ(bodyBlocks(), std::vector<uint32_t>{});
}

}  // namespace
