// Checks of the test host itself: the trace format, the recorder's user-word
// check and break answers, the bytes the tag builder lays out, what the
// filter loader accepts, and the host calls a fault plan makes fail.
#include <gtest/gtest.h>

#include <algorithm>

#include "faults.h"
#include "filter_loader.h"
#include "loader.h"
#include "memory_stream.h"
#include "recorder.h"
#include "services.h"
#include "tag_builder.h"

using namespace tagbuilder;
using namespace testhost;

namespace {

// Gives a recorder routine its signature back so that a test can call it as the filter would. Fn
// must be the type the routine was defined with, or the call is undefined.
template <typename Fn>
Fn as(uint16_t routineId) {
    return reinterpret_cast<Fn>(Recorder::routine(routineId));
}

// Calls the routines directly, with no filter loaded, and compares the text they leave. The values
// are chosen for their formatting: an id of -1 must print signed, while 0xFFFF must print as 65535
// and 0x4000 as 16384.
TEST(Recorder, RendersEachRoutineInTraceFormat) {
    Recorder r;
    VwUserWord u1 = r.user1(), u2 = r.user2();
    uint32_t property = 118;
    // Passes the address of property, yet the trace must show the value 118 found there.
    as<VwBeginTagFn>(RoutineBeginTag)(TagTypeProperty, 1, &property, u1, u2);
    as<VwEndTagFn>(RoutineEndTag)(TagTypeProperty, 1, u1, u2);
    as<VwEndTagFn>(RoutineEndTag)(TagTypePropertyName, -1, u1, u2);
    as<VwPutCharFn>(RoutinePutChar)(72, u1, u2);
    as<VwPutCharFn>(RoutinePutChar)(0xFFFF, u1, u2);
    as<VwSetCharSetFn>(RoutineSetCharSet)(CharSetUnicode, u1, u2);
    as<VwPutBreakFn>(RoutinePutBreak)(BreakFrame, 0, u1, u2);
    as<VwPutSectionTypeFn>(RoutinePutSectionType)(9, 0, 0, u1, u2);
    as<VwPutSectionInfoFn>(RoutinePutSectionInfo)(27, 0x4000, 0, 0, u1, u2);
    as<VwReportFailureFn>(RoutineReportFailure)(1, u1, u2);
    as<VwPutSpecialCharFn>(RoutinePutSpecialChar)(SpecialLineBreak, u1, u2);

    EXPECT_EQ(joined(r.trace()), joined({
                                     "BeginTag 2684420100 1 118",
                                     "EndTag 2684420100 1",
                                     "EndTag 538705920 -1",
                                     "PutChar 72",
                                     "PutChar 65535",
                                     "SetCharSet 347078656",
                                     "PutBreak 11 0",
                                     "PutSectionType 9 0 0",
                                     "PutSectionInfo 27 16384 0 0",
                                     "ReportFailure 1",
                                     "PutSpecialChar 5",
                                 }));
    // Shows that the recorder's own pair of words was accepted throughout.
    EXPECT_EQ(r.userWordErrors, 0);
}

// Both recorders are alive at once, so they hold different slots and have different keys and check
// words.
TEST(Recorder, CountsCallsWithWrongUserWords) {
    Recorder a, b;
    ASSERT_NE(a.user1(), b.user1());
    auto putChar = as<VwPutCharFn>(RoutinePutChar);
    // The first word leads to a, whose check word differs from b's, so the call is charged to a
    // and also counted as stray.
    putChar(1, a.user1(), b.user2());  // second word of another recorder
    // The check word of a lies below the range of keys, so no recorder is found and only the stray
    // count rises. That is why a ends with one error while the thread has two strays.
    putChar(2, a.user2(), a.user1());  // words swapped
    putChar(3, b.user1(), b.user2());
    EXPECT_EQ(a.userWordErrors, 1);
    EXPECT_EQ(strayCalls(), 2);
    EXPECT_TRUE(a.calls.empty());
    EXPECT_EQ(joined(b.trace()), "PutChar 3\n");
    // The count belongs to the thread and outlives both recorders, so it is cleared for tests that
    // run later.
    strayCalls() = 0;
}

// Runs six frame breaks per policy, with an end break after each one to show that the two kinds
// are counted apart.
TEST(Recorder, AnswersBreaksByPolicy) {
    struct Case {
        std::vector<int> stopAfter;
        int every;
        int16_t answer;
        std::vector<int16_t> answers;  // for six frame breaks
    };
    // The last case mixes both rules: break 3 stops because it is in the set, break 4 because it
    // is a multiple of 4, and both give the answer -1. With every at 2 and the answer 7, breaks 2,
    // 4 and 6 answer 7.
    const std::vector<Case> cases = {
        {{}, 0, 1, {0, 0, 0, 0, 0, 0}},
        {{}, 1, 1, {1, 1, 1, 1, 1, 1}},
        {{}, 2, 7, {0, 7, 0, 7, 0, 7}},
        {{1, 5}, 0, 1, {1, 0, 0, 0, 1, 0}},
        {{3}, 4, -1, {0, 0, -1, -1, 0, 0}},
    };
    for (const Case& c : cases) {
        // A new recorder for each case starts the frame count at 0 again; a shared one would carry
        // the numbering on from the case before.
        Recorder r;
        r.breaks.stopAfter.insert(c.stopAfter.begin(), c.stopAfter.end());
        r.breaks.every = c.every;
        r.breaks.answer = c.answer;
        auto putBreak = as<VwPutBreakFn>(RoutinePutBreak);
        std::vector<int16_t> answers;
        for (int i = 0; i < 6; ++i) {
            answers.push_back(putBreak(BreakFrame, 0, r.user1(), r.user2()));
            // End breaks are never counted as frames and always answer 0.
            EXPECT_EQ(putBreak(BreakEnd, 0, r.user1(), r.user2()), 0);
        }
        EXPECT_EQ(answers, c.answers);
        EXPECT_EQ(r.frameBreaks, 6);
        EXPECT_EQ(r.endBreaks, 6);
    }
}

// Sends characters and character sets before, inside and after a property that has a nested name
// tag. Only the calls made at depth 0 may survive, along with the tags and the break.
TEST(Recorder, SkeletonKeepsTagsAndBreaksAndDropsPropertyContent) {
    Recorder r;
    VwUserWord u1 = r.user1(), u2 = r.user2();
    uint32_t property = 500;
    // Comes before any tag, so it is kept; the second SetCharSet below falls inside the property
    // and is dropped.
    as<VwSetCharSetFn>(RoutineSetCharSet)(CharSetLatin1, u1, u2);
    as<VwBeginTagFn>(RoutineBeginTag)(TagTypeProperty, 500, &property, u1, u2);
    as<VwBeginTagFn>(RoutineBeginTag)(TagTypePropertyName, -1, &property, u1, u2);
    as<VwPutCharFn>(RoutinePutChar)(65, u1, u2);
    // Closes the inner tag only. Depth goes from 2 to 1, so the character set and the character 66
    // that follow are still inside the property and must be left out.
    as<VwEndTagFn>(RoutineEndTag)(TagTypePropertyName, -1, u1, u2);
    as<VwSetCharSetFn>(RoutineSetCharSet)(CharSetUnicode, u1, u2);
    as<VwPutCharFn>(RoutinePutChar)(66, u1, u2);
    as<VwEndTagFn>(RoutineEndTag)(TagTypeProperty, 500, u1, u2);
    // The property is closed and depth is 0 again, so this character stays in the skeleton.
    as<VwPutCharFn>(RoutinePutChar)(67, u1, u2);
    as<VwPutBreakFn>(RoutinePutBreak)(BreakEnd, 0, u1, u2);
    EXPECT_EQ(joined(skeletonOf(r.calls)), joined({
                                                "SetCharSet 524545",
                                                "BeginTag 2684420100 500 500",
                                                "BeginTag 538705920 -1 500",
                                                "EndTag 538705920 -1",
                                                "EndTag 2684420100 500",
                                                "PutChar 67",
                                                "PutBreak 2 0",
                                            }));
}

// Compares whole byte sequences, so a wrong size, flag or order in the builder shows up here
// before it can mislead a test of the filter.
TEST(TagBuilder, LaysOutHeadersForEachVersion) {
    struct Case {
        const char* name;
        Bytes built, expected;
    };
    const Bytes body = {0, 'A'};
    // The last four bytes of the tag header hold its size in groups of seven bits. A body of 130
    // bytes with its 10-byte frame header makes 140, which is 1 * 128 + 12 and is written 0, 0, 1,
    // 12. The version 4 frame writes its own 130 the same way, as 1, 2, where version 3 writes a
    // plain 130. The extended headers differ likewise: a size of 6 takes 10 bytes in version 3 and
    // 6 in version 4.
    const Case cases[] = {
        {"v2 frame: 3-letter id, 24-bit size", tag(2, frame("TT2", body)),
         Bytes{'I', 'D', '3', 2, 0, 0, 0, 0, 0, 8, 'T', 'T', '2', 0, 0, 2, 0, 'A'}},
        {"v3 frame: plain size, two flag bytes", tag(3, frame("TIT2", Bytes(130, 1))),
         Bytes{'I', 'D', '3', 3, 0, 0, 0, 0, 1, 12, 'T', 'I', 'T', '2', 0, 0, 0, 130, 0, 0} + Bytes(130, 1)},
        {"v4 frame: synchsafe size", tag(4, frame("TIT2", Bytes(130, 1))),
         Bytes{'I', 'D', '3', 4, 0, 0, 0, 0, 1, 12, 'T', 'I', 'T', '2', 0, 0, 1, 2, 0, 0} + Bytes(130, 1)},
        {"explicit size bytes", tag(3, frameWithSize("TIT2", {0x80, 0, 0, 0}, {})),
         Bytes{'I', 'D', '3', 3, 0, 0, 0, 0, 0, 10, 'T', 'I', 'T', '2', 0x80, 0, 0, 0, 0, 0}},
        {"padding and tag size override", tag(TagShape(3).withSize(0), padding(3)),
         Bytes{'I', 'D', '3', 3, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"v3 extended header: size counts what follows", tag(TagShape(3).extendedHeader(6)),
         Bytes{'I', 'D', '3', 3, 0, 0x40, 0, 0, 0, 10, 0, 0, 0, 6, 0, 0, 0, 0, 0, 0}},
        {"v4 extended header: synchsafe size counts itself", tag(TagShape(4).extendedHeader(6)),
         Bytes{'I', 'D', '3', 4, 0, 0x40, 0, 0, 0, 6, 0, 0, 0, 6, 0, 0}},
        {"unsynchronisation flag", tag(TagShape(4).unsynchronised()), Bytes{'I', 'D', '3', 4, 0, 0x80, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) EXPECT_EQ(c.built, c.expected) << c.name;
}

// Checks the fixed offsets of the 128-byte trailer: title at 3, artist at 33, album at 63, year at
// 93 and comment at 97.
TEST(TagBuilder, BuildsV1Trailers) {
    Bytes withTrack = v1({"Title", "Artist", "Album", "2001", "Comment", 12, 17});
    ASSERT_EQ(withTrack.size(), 128u);
    EXPECT_EQ(Bytes(withTrack.begin(), withTrack.begin() + 8), bytesOf("TAGTitle"));
    EXPECT_EQ(withTrack[33], 'A');
    EXPECT_EQ(withTrack[63], 'A');
    EXPECT_EQ(Bytes(withTrack.begin() + 93, withTrack.begin() + 97), bytesOf("2001"));
    EXPECT_EQ(withTrack[97], 'C');
    // A zero here marks the next byte as a track number, so the comment must end before it.
    EXPECT_EQ(withTrack[125], 0);
    EXPECT_EQ(withTrack[126], 12);
    EXPECT_EQ(withTrack[127], 17);

    // Thirty characters from offset 97 reach offset 126, so the comment takes the two places that
    // otherwise hold the zero and the track. With no genre given, the last byte is 255.
    Bytes longComment = v1({"", "", "", "", std::string(30, 'c')});
    EXPECT_EQ(longComment[125], 'c');
    EXPECT_EQ(longComment[126], 'c');
    EXPECT_EQ(longComment[127], 255);
}

TEST(TagBuilder, EncodesTextInEachEncoding) {
    struct Case {
        const char* name;
        Bytes built, expected;
    };
    // U+1F3B5 lies beyond 16 bits and becomes the pair D83C DFB5, stored as 3C D8 B5 DF in
    // little-endian order. The terminator is as wide as a code unit: two zero bytes in UTF-16 and
    // one in Latin-1 and UTF-8.
    const Case cases[] = {
        {"Latin-1: a character it cannot hold is '?'", encode(Latin1, U"\u00e9\u20ac"), {0xE9, '?', 0}},
        {"UTF-16: little-endian mark, a surrogate pair, a zero unit", encode(Utf16, U"A\U0001F3B5"),
         {0xFF, 0xFE, 'A', 0, 0x3C, 0xD8, 0xB5, 0xDF, 0, 0}},
        {"UTF-16 big-endian: no mark", encode(Utf16BigEndian, U"A\U0001F3B5"), {0, 'A', 0xD8, 0x3C, 0xDF, 0xB5, 0, 0}},
        {"UTF-8: two and four bytes", encode(Utf8, U"\u00e9\U0001F3B5"), {0xC3, 0xA9, 0xF0, 0x9F, 0x8E, 0xB5, 0}},
        {"unterminated: the mark alone", encode(Utf16, U"", false), {0xFF, 0xFE}},
    };
    for (const Case& c : cases) EXPECT_EQ(c.built, c.expected) << c.name;
}

TEST(TagBuilder, WritesWholeMpegFrames) {
    Bytes frames = audioFrames(2);
    ASSERT_EQ(frames.size(), 2u * 417u);
    const Bytes header = {0xFF, 0xFB, 0x90, 0x64};
    EXPECT_EQ(Bytes(frames.begin(), frames.begin() + 4), header);
    EXPECT_EQ(Bytes(frames.begin() + 417, frames.begin() + 421), header);
    // The four header bytes are all nonzero, so a count of 2 * 413 = 826 zeros proves that the
    // rest of both frames is zero.
    EXPECT_EQ(std::count(frames.begin(), frames.end(), 0), 2 * (417 - 4));
}

TEST(TagBuilder, JoinsParts) {
    Bytes all = join(tag(3), audio(5), v1({}));
    // An empty tag is its 10-byte header alone, so the audio starts at offset 10 and the trailer
    // at 15.
    ASSERT_EQ(all.size(), 10u + 5u + 128u);
    EXPECT_EQ(all[10], 0xFF);
    EXPECT_EQ(all[15], 'T');
}

// The loader turns away what is not the filter, saying why, and types the
// table of the filter itself.
TEST(FilterLoader, LoadsTheFilterAndTurnsAwayOtherLibraries) {
    struct Case {
        const char* name;
        std::string path;
        bool loads;
        const char* reasonStart;
    };
    // The cases fail at different stages: the first path cannot be opened, while the second
    // library loads but lacks the entry symbol. The reasons must differ accordingly.
    const Case cases[] = {
        {"no such file", "/nonexistent/libvs_id3.so", false, "cannot load the filter: "},
        {"a library without VwGetRtns", "libm.so.6", false, "the filter exports no VwGetRtns"},
        {"the filter", VS_TEST_LIBRARY, true, ""},
    };
    for (const Case& c : cases) {
        // Both are made anew for each case, so no entry point or error text carries over from the
        // one before.
        filterloader::LoadedFilter loaded;
        std::string error;
        EXPECT_EQ(filterloader::loadFilter(c.path, CurrentInterfaceVersion, loaded, error), c.loads) << c.name;
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test. The rest of the message, such as the system's own wording, is left open.
        EXPECT_EQ(error.rfind(c.reasonStart, 0), 0u) << c.name << ": " << error;
        if (c.loads) {
            const filterloader::EntryPoints& e = loaded.entries;
            // One missing entry makes the whole condition false.
            EXPECT_TRUE(e.streamOpen && e.streamSection && e.streamRead && e.streamTell && e.streamSeek &&
                        e.getData && e.setData && e.localUp && e.localDown && e.allocProc && e.freeProc &&
                        e.setUser && e.setSoRtn && e.streamClose)
                << c.name;
        }
    }
}

// A plan numbers every host call, fails only the calls its fault hits, once
// or from its index on, and fails everything past its limit.
TEST(FaultPlan, FailsTheCallsItNames) {
    // Each byte is the digit of its own offset, so a byte that was read tells where the stream
    // stood.
    MemoryStream m(bytesOf("0123456789"));
    HostStream s = m.handle();
    uint8_t buffer[16];
    // Both start at a value that the checks below do not expect, so a call that writes nothing is
    // noticed.
    uint32_t got = 99, at = 99;

    // Applies to Read calls from index 1 on. Indexes run over host calls of every kind, so the
    // Seek uses up index 1 without being hit.
    FaultPlan shortReads;
    shortReads.fault = Fault::ReadShort;
    shortReads.at = 1;
    shortReads.persist = true;
    {
        FaultScope scope(shortReads);
        EXPECT_EQ(s->Read(s, buffer, 4, &got), 0);  // call 0, before the fault
        EXPECT_EQ(got, 4u);
        EXPECT_EQ(s->Seek(s, SeekFromStart, 1), 0);  // call 1, a Seek: not hit
        // The count of 4 is halved, so two bytes arrive from offset 1 and the position moves to 3,
        // although the status reports failure.
        EXPECT_EQ(s->Read(s, buffer, 4, &got), FailingStatus);
        EXPECT_EQ(got, 2u);
        EXPECT_EQ(buffer[0], '1');
        EXPECT_EQ(s->Tell(s, &at), 0);
        EXPECT_EQ(at, 3u);
        EXPECT_EQ(s->Read(s, buffer, 9, &got), FailingStatus);  // still failing
        // Half of 9 rounds down to 4.
        EXPECT_EQ(got, 4u);
    }
    // All five calls are numbered and logged, but only the two shortened reads count as injected.
    EXPECT_EQ(shortReads.calls, 5u);
    EXPECT_EQ(shortReads.injected, 2u);
    EXPECT_EQ(shortReads.log, (std::vector<HostCall>{HostCall::Read, HostCall::Seek, HostCall::Read, HostCall::Tell,
                                                     HostCall::Read}));
    EXPECT_EQ(s->Read(s, buffer, 2, &got), 0) << "no plan, no fault";

    // Hits the call at index 1 only. The limit of 4 lets indexes 0 to 3 through, and every later
    // call that can report failure does so, whatever its kind.
    FaultPlan once;
    once.fault = Fault::TellMinusOne;
    once.at = 1;
    once.limit = 4;
    {
        FaultScope scope(once);
        EXPECT_EQ(s->Tell(s, &at), 0);
        EXPECT_EQ(s->Tell(s, &at), FailingStatus);
        EXPECT_EQ(at, UINT32_MAX);
        EXPECT_EQ(s->Tell(s, &at), 0) << "a fault that does not persist hits one call";
        // Has index 3, the last one within the limit, so it still succeeds and runaway stays
        // false.
        VwHandle h = SYSNativeAlloc(8);
        EXPECT_NE(h, 0u);
        EXPECT_FALSE(once.runaway);
        EXPECT_EQ(SYSNativeLock(h), nullptr) << "past the limit";
        // Free ignores the plan's answer, so the block is released even past the limit. It was
        // never locked, since the failed Lock left its count at 0.
        SYSNativeFree(h);
        EXPECT_EQ(s->Seek(s, SeekFromStart, 0), FailingStatus);
        EXPECT_TRUE(once.runaway);
    }
    // Only the Tell chosen by the plan counts; the failures past the limit are not added.
    EXPECT_EQ(once.injected, 1u);
}

}  // namespace
