// The read driver and the frame walk: which tags and frames are read, how
// frames are numbered and delimited, where the host may stop and how the
// next read goes on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "internals.h"
#include "expected.h"
#include "invariants.h"
#include "loader.h"

using namespace testhost;

namespace {

// Only the tag and break calls, for frames whose renderers send characters
// outside any property.
std::vector<std::string> tagsAndBreaks(const std::vector<Call>& calls) {
    // Leaves out the character calls, so a test can compare the frames' structure without spelling
    // out text that is sent outside properties.
    std::vector<std::string> lines;
    for (const Call& c : calls) {
        if (c.routine == RoutineBeginTag || c.routine == RoutineEndTag || c.routine == RoutinePutBreak)
            lines.push_back(c.line());
    }
    return lines;
}

// expected is the text of a skeleton, the run's calls as Out() builds them, so a case states which
// frames are sent and under which numbers, not their characters.
struct ReadCase {
    std::string name;
    Bytes file;
    std::string expected;
};

// Runs each case without the host ever asking to stop. A file must then be finished in exactly one
// read, however many tags it holds, which is why reads is compared with 1.
void checkSkeletons(const std::vector<ReadCase>& cases) {
    for (const ReadCase& c : cases) {
        SessionResult run = runSession(c.file);
        EXPECT_EQ(run.openStatus, 0) << c.name;
        EXPECT_EQ(run.reads, 1) << c.name;
        EXPECT_EQ(joined(run.skeleton()), c.expected) << c.name;
    }
}

// ------------------------------------------------------------ the driver

TEST(ReadDriver, ReadsTagsThenTrailerThenEnds) {
    // The last two entries are the track, 7, and the content type, 17. Without them, as in the
    // next trailer, the track property is not sent, which the false in trailerSkeleton stands for.
    const Bytes trailer = v1({"Title", "Artist", "Album", "2001", "Comment", 7, 17});
    const Bytes trailerNoTrack = v1({"Title", "Artist", "Album", "2001", "Comment"});
    // In frame(1, 118) the first number counts the rendered frames and the second is the property:
    // 118 for TIT2, 132 for TPE1, 105 for TALB. trailerSkeleton takes the last number used before
    // it, so the trailer counts on from the tags. A trailer behind an unreadable tag starts from
    // 0.
    checkSkeletons({
        {"trailer only", join(audio(400), trailer), Out().section().trailerSkeleton(0, true).endBreak().text()},
        {"trailer without track", trailerNoTrack, Out().section().trailerSkeleton(0, false).endBreak().text()},
        {"tag, audio and trailer", join(tag(3, text("TIT2", "Song")), audio(400), trailer),
         Out().section().frame(1, 118).trailerSkeleton(1, true).endBreak().text()},
        {"tag without trailer", join(tag(3, text("TIT2", "Song"), text("TPE1", "Band")), audio(400)),
         Out().section().frame(1, 118).frame(2, 132).endBreak().text()},
        {"unreadable version at offset 0 and trailer", join(tag(5, text("TIT2", "Song")), audio(40), trailer),
         Out().section().trailerSkeleton(0, true).endBreak().text()},
        {"tag that reaches the end of the file", tag(4, text("TIT2", "Song")),
         Out().section().frame(1, 118).endBreak().text()},
        {"tag cut short by the end of the file",
         [] {
             // The header claims 500 bytes but the items have 30, and three more are cut off. Of
             // the second frame its header, the encoding byte and one letter remain, 37 bytes of
             // file in all, and it is still rendered and numbered.
             Bytes t = tag(TagShape(3).withSize(500), text("TIT2", "Song"), text("TPE1", "Band"));
             return Bytes(t.begin(), t.end() - 3);
         }(),
         Out().section().frame(1, 118).frame(2, 132).endBreak().text()},
        {"empty tag", tag(3), Out().section().endBreak().text()},
    });
}

TEST(ReadDriver, WalksEveryTagThatFollowsDirectly) {
    // The next tag is looked for at the end of the current one and nowhere else, so a size of 0
    // leads to offset 10, while audio in between ends the search. A tag of an unreadable version
    // is stepped over by its size and uses no frame number. Four bytes of a header are too few to
    // count as a tag.
    checkSkeletons({
        {"tag of size 0, then a tag at offset 10",
         join(tag(TagShape(3).withSize(0)), tag(3, text("TIT2", "A"))), Out().section().frame(1, 118).endBreak().text()},
        {"two ID3v2.3 tags number on",
         join(tag(3, text("TIT2", "A"), text("TPE1", "B")), tag(3, text("TALB", "C"), text("TIT2", "D"))),
         Out().section().frame(1, 118).frame(2, 132).frame(3, 105).frame(4, 118).endBreak().text()},
        {"versions 2, 3 and 4 back to back",
         join(tag(2, text("TT2", "A")), tag(3, text("TPE1", "B")), tag(4, text("TALB", "C"))),
         Out().section().frame(1, 118).frame(2, 132).frame(3, 105).endBreak().text()},
        {"a tag of version 7 between is skipped unread",
         join(tag(3, text("TIT2", "A")), tag(7, text("TPE1", "B"), text("TPE1", "B")),
              tag(4, text("TALB", std::string(200, 'x')), text("TIT2", "D")), v1({})),
         Out().section().frame(1, 118).frame(2, 105).frame(3, 118).trailerSkeleton(3, false).endBreak().text()},
        {"several unreadable versions in a row",
         join(tag(3, text("TIT2", "A")), tag(0), tag(1, text("TIT2", "x")), tag(5), tag(255, padding(30)),
              tag(4, text("TPE1", "B"))),
         Out().section().frame(1, 118).frame(2, 132).endBreak().text()},
        {"a tag after padding and audio is not looked for",
         join(tag(3, text("TIT2", "A"), padding(8)), audio(100), tag(3, text("TPE1", "B"))),
         Out().section().frame(1, 118).endBreak().text()},
        {"a tag header cut short after the first tag", join(tag(3, text("TIT2", "A")), bytesOf("ID3\x03")),
         Out().section().frame(1, 118).endBreak().text()},
    });
}

TEST(ReadDriver, SkipsTheExtendedHeader) {
    // The flag alone does not prove that the header is there: where a frame id stands in its
    // place, the walk must start at that frame or lose it. The size of 130 tells the two readings
    // of version 4 apart, as its synchsafe bytes 00 00 01 02 would be 258 as a plain number. A
    // later tag needs the same treatment as the first.
    checkSkeletons({
        {"version 3, size 6", tag(TagShape(3).extendedHeader(6), text("TIT2", "A")),
         Out().section().frame(1, 118).endBreak().text()},
        {"version 3, size 10", tag(TagShape(3).extendedHeader(10), text("TIT2", "A")),
         Out().section().frame(1, 118).endBreak().text()},
        {"version 4, synchsafe size 12", tag(TagShape(4).extendedHeader(12), text("TIT2", "A")),
         Out().section().frame(1, 118).endBreak().text()},
        {"version 4, synchsafe size 6", tag(TagShape(4).extendedHeader(6), text("TIT2", "A")),
         Out().section().frame(1, 118).endBreak().text()},
        {"version 4, synchsafe size 130", tag(TagShape(4).extendedHeader(130), text("TIT2", "A")),
         Out().section().frame(1, 118).endBreak().text()},
        // In a version-2 tag the bit means compression: there is no extended header.
        {"version 2 with the flag", tag(TagShape(2).withFlags(0x40), text("TT2", "A")),
         Out().section().frame(1, 118).endBreak().text()},
        // The flag without the header (some writers set it alone): frames follow the tag header.
        {"version 3, flag but a frame where the header would be", tag(TagShape(3).withFlags(0x40), text("TIT2", "A")),
         Out().section().frame(1, 118).endBreak().text()},
        {"version 4, flag but a frame where the header would be", tag(TagShape(4).withFlags(0x40), text("TIT2", "A")),
         Out().section().frame(1, 118).endBreak().text()},
        {"version 3, flag but an ID3v2.2 id padded with 0 where the header would be",
         tag(TagShape(3).withFlags(0x40), text(std::string("TT2\0", 4), "A")), Out().section().frame(1, 118).endBreak().text()},
        {"version 3 header that fills the tag, then a second tag",
         join(tag(TagShape(3).extendedHeader(6)), tag(3, text("TIT2", "A"))),
         Out().section().frame(1, 118).endBreak().text()},
        {"extended header cut short by the end of the file",
         tag(TagShape(3).withSize(40).extendedHeaderBytes({0, 0})), Out().section().endBreak().text()},
        {"extended header of a later tag", join(tag(3, text("TIT2", "A")), tag(TagShape(4).extendedHeader(12),
                                                                                text("TPE1", "B"))),
         Out().section().frame(1, 118).frame(2, 132).endBreak().text()},
        {"flag clear: the bytes after the header are a frame",
         tag(3, text("TIT2", "A")), Out().section().frame(1, 118).endBreak().text()},
    });
}

TEST(ReadDriver, ReadsUnsynchronisedTagsAsWritten) {
    // The header flag alone, on bytes that were not unsynchronised: the FF in
    // the first frame's size swallows the 00 of its flags and the frame runs
    // one byte long, into the next header; the walk holds.
    Bytes flaggedOnly = tag(TagShape(3).unsynchronised(), frame("TIT2", Bytes{0} + Bytes(0xFE, 'a')),
                            frame("XXXX", {0xFF, 0x00, 0xFF, 0x00}), text("TPE1", "B"), text("TALB", "C"));
    checkSkeletons({{"unsynchronisation flag set on plain bytes", flaggedOnly,
                     Out().section().frame(1, 118).frameBreak().endBreak().text()}});
}

// Reads run ahead in runs of a few KB kept in the upper part of workBuffer,
// beside the trailer read at open. A body that outgrows the free room takes
// the runs' and the trailer's place: what it held is read again, never
// reused; the same holds when the host stops after every frame and goes on
// in a fresh instance, and where reads come up short.
TEST(ReadDriver, BodiesOverTheRunsAndTheTrailerReadRight) {
    // titleBytes counts letters only; the body is one byte longer for the encoding byte, so 16,382
    // letters make a body of 16,383 bytes.
    struct Case {
        const char* name;
        int version;
        size_t titleBytes;
    };
    const Case cases[] = {
        {"a title across the first run's end", 3, 3000},
        {"a title over the runs", 3, 12000},
        {"a title over the runs and the trailer, ID3v2.4 size check", 4, 16000},
        {"a title that fills workBuffer", 3, 16382},
    };
    for (const Case& c : cases) {
        const std::string title(c.titleBytes, 'L');
        // The padding ends the frames before the tag does, and the audio keeps the trailer apart
        // from the tag. The reader therefore has to move on by tagEnd, and then to the file's end,
        // after the large body has passed through the buffer.
        const Bytes file = join(tag(c.version, text("TIT2", title), text("TPE1", "B"), padding(30)), audio(5000),
                                v1({"T", "", "", "", "", 7}));
        // Written out with all characters, not as a skeleton, because stale bytes in the buffer
        // would change the text and leave the frame structure intact. Trailer fields that are
        // empty still have their property and number, so the trailer takes 3 to 9.
        const std::string expected = Out().section().property(1, VwPropertyTitle, Out().chars(title)).frameBreak()
                                         .property(2, VwPropertyLeadPerformer, Out().chars("B")).frameBreak()
                                         .property(3, VwPropertyTitle, Out().chars("T")).property(4, VwPropertyLeadPerformer)
                                         .property(5, VwPropertyAlbumTitle).property(6, VwPropertyYear)
                                         .property(7, VwPropertyComment).property(8, VwPropertyTrackNumber, Out().chars("7"))
                                         .property(9, VwPropertyContentType).endBreak().text();
        // Both ways of reading are held to the same expected text, so stopping and resuming may
        // not add, lose or repeat a call.
        for (bool stopping : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (stopping ? ", stopped after every frame" : ""));
            SessionOptions options;
            if (stopping) {
                options.breaks.every = 1;
                options.resumeFresh = true;
            }
            SessionResult run = runSession(file, options);
            EXPECT_EQ(run.openStatus, 0);
            EXPECT_EQ(joined(traceOf(run.calls)), expected);
        }
    }
}

TEST(ReadDriver, ATypicalFileFromOpenToEnd) {
    // The trailer's track and content type are numbers in the file but go out as decimal digits: 3
    // becomes the character 51, and 17 becomes 49 and 55.
    Bytes file = join(tag(3, text("TIT2", "Hi"), padding(10)), audio(100),
                      v1({"T", "A", "B", "2001", "C", 3, 17}));
    SessionResult run = runSession(file);
    EXPECT_EQ(run.openStatus, 0);
    // The full list fixes what skeletons leave out. A frame of the tag is followed by a frame
    // break, PutBreak 11, while the trailer's seven properties follow each other without one. The
    // single PutBreak 2 closes the whole reading.
    EXPECT_EQ(joined(run.trace()), joined({
                                       "PutSectionType 9 0 0",
                                       "SetCharSet 524545",
                                       "PutSectionInfo 27 16384 0 0",
                                       "BeginTag 2684420100 1 118",
                                       "PutChar 72",
                                       "PutChar 105",
                                       "EndTag 2684420100 1",
                                       "PutBreak 11 0",
                                       "BeginTag 2684420100 2 118",
                                       "PutChar 84",
                                       "EndTag 2684420100 2",
                                       "BeginTag 2684420100 3 132",
                                       "PutChar 65",
                                       "EndTag 2684420100 3",
                                       "BeginTag 2684420100 4 105",
                                       "PutChar 66",
                                       "EndTag 2684420100 4",
                                       "BeginTag 2684420100 5 150",
                                       "PutChar 50",
                                       "PutChar 48",
                                       "PutChar 48",
                                       "PutChar 49",
                                       "EndTag 2684420100 5",
                                       "BeginTag 2684420100 6 80",
                                       "PutChar 67",
                                       "EndTag 2684420100 6",
                                       "BeginTag 2684420100 7 139",
                                       "PutChar 51",
                                       "EndTag 2684420100 7",
                                       "BeginTag 2684420100 8 108",
                                       "PutChar 49",
                                       "PutChar 55",
                                       "EndTag 2684420100 8",
                                       "PutBreak 2 0",
                                   }));
}

TEST(ReadDriver, ReadingAfterTheEndSendsOneMoreEndBreak) {
    Recorder recorder;
    Instance instance(recorder);
    ASSERT_TRUE(instance.valid());
    MemoryStream stream(join(tag(3, text("TIT2", "A")), v1({})));
    ASSERT_EQ(instance.open(stream), 0);
    instance.section(stream);
    EXPECT_EQ(instance.read(stream), 0);
    ASSERT_EQ(recorder.endBreaks, 1);
    // The record at the end serves as the reference for the extra reads below: each must leave it
    // byte for byte as it is, or a host that reads on would change what is saved.
    Id3Save atEnd = instance.getData();
    EXPECT_EQ(atEnd.readStep, StepDone);
    for (int i = 0; i < 3; ++i) {
        recorder.calls.clear();
        EXPECT_EQ(instance.read(stream), 0);
        EXPECT_EQ(joined(recorder.trace()), "PutBreak 2 0\n");
        EXPECT_EQ(std::memcmp(&atEnd, &instance.proc->save, sizeof atEnd), 0);
    }
}

TEST(ReadDriver, ARecordWithoutAReadStepEndsTheCall) {
    // Values that name no step, zero and negatives included. They can come in with a record that
    // the host hands back.
    for (int16_t step : {0, 5, -2, 99, INT16_MIN}) {
        SCOPED_TRACE("readStep " + std::to_string(step));
        Recorder recorder;
        Instance instance(recorder);
        ASSERT_TRUE(instance.valid());
        MemoryStream stream(join(tag(3, text("TIT2", "A")), v1({})));
        ASSERT_EQ(instance.open(stream), 0);
        instance.section(stream);
        Id3Save save = instance.getData();
        save.readStep = step;
        // The step is put in through setData, the way a host restores a saved record, after open
        // and section have set up everything else properly.
        instance.setData(save);
        EXPECT_EQ(instance.read(stream), 0);
        // The second read checks that the first left a state from which the call still returns.
        // What is sent to the host is not compared here.
        EXPECT_EQ(instance.read(stream), 0);
    }
}

TEST(ReadDriver, AFailingStreamEndsTheTagsQuietly) {
    struct Case {
        const char* name;
        Bytes file;
        int stopAfter;  // frame after which the stream starts failing (0: from the first read)
        std::string afterFailure;
        uint32_t readChunk = 0;  // the most one read delivers before the failure (0: all asked)
    };
    // What the stream delivered before it failed is read: open reads the first
    // run of the file and keeps the trailer. The frames past the first run
    // (here, behind a frame of 6,000 bytes that no layout reads) end quietly.
    const Bytes tagged = tag(3, frame("XXXX", Bytes(6000, 'x')), text("TIT2", "A"), text("TPE1", "B"));
    const Case cases[] = {
        {"from the first read, no trailer", join(tagged, audio(50)), 0, Out().frameBreak().endBreak().text()},
        {"from the first read, with trailer", join(tagged, v1({})), 0,
         Out().frameBreak().trailerSkeleton(0, false).endBreak().text()},
        {"after the first frame, no trailer", join(tagged, audio(50)), 1, Out().endBreak().text()},
        {"after the first frame, with trailer", join(tagged, v1({})), 1, Out().trailerSkeleton(0, false).endBreak().text()},
        // A stream that delivers reads short is read without runs: its
        // trailer is read at its step, and that read fails.
        {"trailer only, short reads", v1({"Title"}), 0, Out().failure(FailureShortV1Tag).endBreak().text(), 64},
    };
    // A failing read may set the count to 0 or leave it as it was. Both are tried, since a reader
    // that trusts the count after a failure would take old bytes for new ones in the second case.
    for (bool leavesCount : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (leavesCount ? ", count left unwritten" : ", count 0"));
            Recorder recorder;
            // Stopping after a frame gives the test a point between two reads at which it can make
            // the stream fail.
            if (c.stopAfter) recorder.breaks.stopAfter = {c.stopAfter};
            Instance instance(recorder);
            ASSERT_TRUE(instance.valid());
            MemoryStream stream(c.file);
            // Has to be set before open, because the reads at open decide whether the file is read
            // in runs.
            if (c.readChunk) stream.maxReadChunk = c.readChunk;
            ASSERT_EQ(instance.open(stream), 0);
            instance.section(stream);
            if (c.stopAfter) {
                instance.read(stream);
                ASSERT_EQ(recorder.frameBreaks, c.stopAfter);
            }
            // Drops the section start and whatever was sent before the failure, so that
            // afterFailure lists only the calls of the read that fails.
            recorder.calls.clear();
            // Set only now, after open and the section start have succeeded: the failure is meant
            // to hit the reading, not the identification.
            stream.readStatus = -1;
            stream.failedReadLeavesCount = leavesCount;
            // The read still reports 0. The host learns of the end from the end break, which each
            // of the expected texts closes with.
            EXPECT_EQ(instance.read(stream), 0);
            EXPECT_EQ(joined(recorder.trace()), c.afterFailure);
        }
    }
}

// ------------------------------------------------------------ the frame walk

TEST(FrameWalk, NumbersOnlyTheFramesItRenders) {
    // A frame that is not rendered still sends a frame break but uses no number. After TIT2 as 1
    // and an unknown frame, TPE1 is therefore 2, not 3, and this holds for an empty unknown frame
    // as well.
    std::vector<ReadCase> cases = {
        {"unknown id between text frames",
         tag(3, text("TIT2", "A"), frame("XXXX", {1, 2, 3}), text("TPE1", "B")),
         Out().section().frame(1, 118).frameBreak().frame(2, 132).endBreak().text()},
        {"id letters are not checked", tag(4, text("TIT2", "A"), frame("\x01\xFF\x7Fz", {9}), text("TPE1", "B")),
         Out().section().frame(1, 118).frameBreak().frame(2, 132).endBreak().text()},
        {"an empty unknown frame", tag(3, text("TIT2", "A"), frame("ZZZZ", {}), text("TPE1", "B")),
         Out().section().frame(1, 118).frameBreak().frame(2, 132).endBreak().text()},
        {"a three-letter id padded in a four-letter header is unknown",
         tag(3, text("TIT2", "A"), frame("TT2 ", {0, 'x'}), text("TPE1", "B")),
         Out().section().frame(1, 118).frameBreak().frame(2, 132).endBreak().text()},
    };
    // Binary frames with no number of their own (text and links with none go out named).
    for (const char* id : {"SIGN", "MCDI", "SYTC", "PCST"}) {
        for (int version : {3, 4}) {
            cases.push_back({std::string(id) + " in version " + std::to_string(version),
                             tag(version, text("TIT2", "A"), text(id, "2001"), text("TPE1", "B")),
                             Out().section().frame(1, 118).frameBreak().frame(2, 132).endBreak().text()});
        }
    }
    // Version 2 ids have three letters and a table of their own, so the unrendered ones are tried
    // separately.
    for (const char* id : {"CRM", "MCI", "STC", "XYZ"}) {
        cases.push_back({std::string(id) + " in version 2",
                         tag(2, text("TT2", "A"), frame(id, {0, 1, 2, 3}), text("TP1", "B")),
                         Out().section().frame(1, 118).frameBreak().frame(2, 132).endBreak().text()});
    }
    checkSkeletons(cases);
}

TEST(FrameWalk, DispatchesThreeLetterIdsInVersion2) {
    // The same properties must come out as for the four-letter ids: TT2 gives 118 like TIT2, TP1
    // gives 132 like TPE1 and TAL gives 105 like TALB. The comment's 80 is also the number of the
    // trailer's comment.
    Bytes file = tag(2, text("TT2", "A"), frame("PIC", {0, 'J', 'P', 'G', 3, 0, 1, 2}),
                     frame("COM", {0, 'e', 'n', 'g', 0, 'H', 'i'}), text("TP1", "B"), text("TAL", "C"));
    checkSkeletons({{"version 2 tag", file,
                     Out().section().frame(1, 118).frame(2, 78).frame(3, 80).frame(4, 132).frame(5, 105).endBreak().text()}});
}

TEST(FrameWalk, APeopleListUsesANumberWithoutAProperty) {
    for (int version : {2, 3}) {
        SCOPED_TRACE("version " + std::to_string(version));
        Bytes file = version == 2 ? tag(2, text("TT2", "A"), frame("IPL", {0, 'D', 'J', 0, 'A', 0}), text("TP1", "B"))
                                  : tag(3, text("TIT2", "A"), frame("IPLS", {0, 'D', 'J', 0, 'A', 0}), text("TPE1", "B"));
        SessionResult run = runSession(file);
        // The people list is the second frame. It has no BeginTag, since its characters go out
        // loose, but its number is spent, so the performer after it is 3. That sets it apart from
        // an unknown frame, which uses no number.
        EXPECT_EQ(joined(tagsAndBreaks(run.calls)), joined({
                                                        "BeginTag 2684420100 1 118",
                                                        "EndTag 2684420100 1",
                                                        "PutBreak 11 0",
                                                        "PutBreak 11 0",
                                                        "BeginTag 2684420100 3 132",
                                                        "EndTag 2684420100 3",
                                                        "PutBreak 11 0",
                                                        "PutBreak 2 0",
                                                    }));
    }
}

TEST(FrameWalk, ReadsTheFrameSizeOfEachVersion) {
    // The same four bytes mean 2 * 128 + 1 = 257 when each byte counts seven bits and 2 * 256 + 1
    // = 513 as a plain number. Each case gives the frame a body of exactly the right length, so a
    // wrong reading misses the next header.
    const Bytes size0201 = {0x00, 0x00, 0x02, 0x01};
    // In version 4 a size byte with its top bit set cannot be synchsafe, so 00 00 00 81 is read as
    // 129: the encoding byte and 128 letters. A size from 2^31 up is negative as a signed number
    // and ends the tag. 7F FF FF F0 is positive, but added to the position 32 behind the second
    // frame's header it passes 2^31, and ends the tag too.
    checkSkeletons({
        {"version 4: 00 00 02 01 is 257 bytes",
         tag(4, frameWithSize("TIT2", size0201, Bytes{0} + Bytes(256, 'a')), text("TPE1", "B")),
         Out().section().frame(1, 118).frame(2, 132).endBreak().text()},
        {"version 3: 00 00 02 01 is 513 bytes",
         tag(3, frameWithSize("TIT2", size0201, Bytes{0} + Bytes(512, 'a')), text("TPE1", "B")),
         Out().section().frame(1, 118).frame(2, 132).endBreak().text()},
        {"version 2: 24-bit size 00 02 01 is 513 bytes",
         tag(2, frameWithSize("TT2", {0x00, 0x02, 0x01}, Bytes{0} + Bytes(512, 'a')), text("TP1", "B")),
         Out().section().frame(1, 118).frame(2, 132).endBreak().text()},
        {"version 4: size bytes with a top bit set are a plain number",
         tag(4, frameWithSize("TIT2", {0x00, 0x00, 0x00, 0x81}, Bytes{0} + Bytes(128, 'a')), text("TPE1", "B")),
         Out().section().frame(1, 118).frame(2, 132).endBreak().text()},
        {"version 4: a plain size past 2^31 ends the tag",
         tag(4, text("TIT2", "A"), frameWithSize("TPE1", {0x80, 0x80, 0x82, 0x81}, Bytes{0} + Bytes(256, 'a'))),
         Out().section().frame(1, 118).endBreak().text()},
        {"version 3: size 80 00 00 00 ends the tag",
         tag(3, text("TIT2", "A"), frameWithSize("TPE1", {0x80, 0, 0, 0}, {}), text("TALB", "C")),
         Out().section().frame(1, 118).endBreak().text()},
        {"version 3: size FF FF FF FF ends the tag",
         tag(3, text("TIT2", "A"), frameWithSize("TPE1", {0xFF, 0xFF, 0xFF, 0xFF}, {}), text("TALB", "C")),
         Out().section().frame(1, 118).endBreak().text()},
        {"version 3: negative size ends only this tag",
         join(tag(3, text("TIT2", "A"), frameWithSize("TPE1", {0x80, 0, 0, 0}, {})), tag(3, text("TALB", "C"))),
         Out().section().frame(1, 118).frame(2, 105).endBreak().text()},
        {"version 4: size 80 00 00 00 ends the tag",
         tag(4, text("TIT2", "A"), frameWithSize("TPE1", {0x80, 0, 0, 0}, {}), text("TALB", "C")),
         Out().section().frame(1, 118).endBreak().text()},
        {"version 3: a size that carries the position past 2^31 ends the tag",
         tag(3, text("TIT2", "A"), frameWithSize("TPE1", {0x7F, 0xFF, 0xFF, 0xF0}, {}), text("TALB", "C")),
         Out().section().frame(1, 118).endBreak().text()},
        {"status flags are not acted on",
         [] {
             TagItem flagged = text("TPE1", "B");
             // These bits are in the first flag byte and do not change how the body is stored, so
             // the frame is rendered and numbered like its neighbours.
             flagged.flags[0] = 0xE0;
             return tag(3, text("TIT2", "A"), flagged, text("TALB", "C"));
         }(),
         Out().section().frame(1, 118).frame(2, 132).frame(3, 105).endBreak().text()},
        {"compressed and encrypted frames are passed over unnumbered",
         [] {
             TagItem compressed = text("TPE1", "B"), encrypted = text("TPE2", "C");
             // The second flag byte says that the body is stored in another form, so its bytes are
             // no text to send. Each of the two frames still gives a frame break, which makes the
             // two breaks before TALB takes number 2.
             compressed.flags[1] = 0x80;
             encrypted.flags[1] = 0x40;
             return tag(3, text("TIT2", "A"), compressed, encrypted, text("TALB", "C"));
         }(),
         Out().section().frame(1, 118).frameBreaks(2).frame(2, 105).endBreak().text()},
    });
}

TEST(FrameWalk, EndsTheTagAtPaddingAndGoesOnAtTagEnd) {
    // A zero where an id should begin ends the frames, and the walk goes on at tagEnd, not at the
    // next frame after the padding. For the sizes: TIT2 with one letter has 12 bytes, so 12 leaves
    // nothing, and 13 leaves one byte, too few for a header. With a size of 15 the title of 21
    // bytes starts inside the tag and is still rendered, as the last one.
    checkSkeletons({
        {"padding up to the end of the tag", join(tag(3, text("TIT2", "A"), padding(64)), tag(3, text("TPE1", "B"))),
         Out().section().frame(1, 118).frame(2, 132).endBreak().text()},
        {"a frame after the padding is not read",
         join(tag(4, text("TIT2", "A"), padding(1), text("TPE1", "B")), tag(4, text("TALB", "C"))),
         Out().section().frame(1, 118).frame(2, 105).endBreak().text()},
        {"padding in version 2", tag(2, text("TT2", "A"), padding(5), text("TP1", "B")),
         Out().section().frame(1, 118).endBreak().text()},
        {"padding shorter than a frame header", join(tag(3, text("TIT2", "A"), padding(3)), v1({})),
         Out().section().frame(1, 118).trailerSkeleton(1, false).endBreak().text()},
        {"a frame that runs past the end of the tag ends with it",
         join(tag(TagShape(3).withSize(15), text("TIT2", "ABCDEFGHIJ"), text("TPE1", "B"))),
         Out().section().frame(1, 118).endBreak().text()},
        {"a frame that ends at the tag end is the last",
         tag(TagShape(3).withSize(12), text("TIT2", "A"), text("TPE1", "B")),
         Out().section().frame(1, 118).endBreak().text()},
        {"a frame header that the tag end cuts ends the frames",
         tag(TagShape(3).withSize(13), text("TIT2", "A"), text("TPE1", "B")),
         Out().section().frame(1, 118).endBreak().text()},
    });
}

// The stream offset just past each frame of a tag built from these items.
std::vector<uint32_t> frameEnds(int version, const std::vector<TagItem>& items) {
    std::vector<uint32_t> ends;
    // The first item starts right behind the tag header of 10 bytes.
    uint32_t at = 10;
    for (const TagItem& item : items) {
        at += static_cast<uint32_t>(item.serialise(version).size());
        // Padding moves the offset on but is no frame, so it has no entry; the index in the result
        // counts frames, unrendered ones included.
        if (item.isFrame) ends.push_back(at);
    }
    return ends;
}

TEST(FrameWalk, StopsAfterTheFrameTheHostChoseAndResumesAfterIt) {
    // The frames have 12, 11, 13 and 12 bytes, so they end at 22, 33, 46 and 58. The unknown one
    // in second place makes the count of frames differ from the count of numbers.
    const std::vector<TagItem> items = {text("TIT2", "A"), frame("XXXX", {1}), text("TPE1", "BB"), text("TALB", "C")};
    const std::vector<uint32_t> ends = frameEnds(3, items);
    const Bytes file = join(tagOf(TagShape(3), items), v1({}));
    const std::string whole = Out().section().frame(1, 118).frameBreak().frame(2, 132).frame(3, 105)
                                  .trailerSkeleton(3, false).endBreak().text();
    // There is no padding, so the end of the last frame is the end of the tag as well.
    const uint32_t tagEnd = ends.back();

    for (int stop = 1; stop <= 4; ++stop) {
        SCOPED_TRACE("stop after frame " + std::to_string(stop));
        Recorder recorder;
        // Only this one break is answered with a stop, so the second read runs through to the end.
        recorder.breaks.stopAfter = {stop};
        Instance instance(recorder);
        ASSERT_TRUE(instance.valid());
        MemoryStream stream(file);
        ASSERT_EQ(instance.open(stream), 0);
        instance.section(stream);

        EXPECT_EQ(instance.read(stream), 0);
        EXPECT_EQ(recorder.endBreaks, 0);
        ASSERT_FALSE(recorder.calls.empty());
        EXPECT_EQ(recorder.calls.back().line(), "PutBreak 11 0");
        Id3Save stopped = instance.getData();
        // The step is still the frames even after the last one: the move to the next tag or the
        // trailer is left to the next read.
        EXPECT_EQ(stopped.readStep, StepFrames);
        // framePos has to point behind the frame already sent. Pointing at its start would send
        // the frame twice after a resume.
        EXPECT_EQ(stopped.framePos, ends[stop - 1]);
        EXPECT_EQ(stream.position, ends[stop - 1]) << "the stream stays where the walk stopped";
        // frameIndex holds the last number used, not the frames passed: stops after frames 1 to 4
        // leave 1, 1, 2 and 3, because the unknown second frame takes none.
        EXPECT_EQ(stopped.frameIndex, stop < 2 ? stop : stop - 1);
        EXPECT_EQ(stopped.tagEnd, tagEnd);
        size_t firstCall = recorder.calls.size();

        // Move the stream away: the next read finds its place from the record.
        stream.position = 3;
        EXPECT_EQ(instance.read(stream), 0);
        EXPECT_EQ(recorder.endBreaks, 1);
        // The calls of both reads are still in the recorder here, so together they must equal the
        // reading without a stop.
        EXPECT_EQ(joined(skeletonOf(recorder.calls)), whole);
        // Cuts off what the first read sent, so that the place where the second one takes up can
        // be checked by itself.
        std::vector<Call> second(recorder.calls.begin() + static_cast<std::ptrdiff_t>(firstCall), recorder.calls.end());
        std::string resumed = joined(skeletonOf(second));
        if (stop == 4) {
            EXPECT_EQ(resumed, Out().trailerSkeleton(3, false).endBreak().text()) << "nothing of the tag is sent again";
        } else {
            // After frame 1 comes the unknown frame, which shows only as its break. After frame 2
            // comes TPE1 as number 2, and after frame 3 comes TALB as number 3.
            const char* next[] = {"PutBreak 11 0", "BeginTag 2684420100 2 132", "BeginTag 2684420100 3 105"};
            EXPECT_EQ(skeletonOf(second).front(), next[stop - 1]);
        }
    }
}

TEST(FrameWalk, StoppedAfterTheLastFrameTheNextReadGoesOnAtTagEnd) {
    struct Case {
        const char* name;
        Bytes file;
        std::string secondRead;
    };
    // The stop falls after the tag's last frame, so the second read finds padding, the tag end or,
    // in the last case, a position already past it: that frame ends at 27 while the tag ends at
    // 22. In each case it must go on from tagEnd, with the numbers counting on from 1.
    const Case cases[] = {
        {"tag without padding, then a tag", join(tag(3, text("TIT2", "A")), tag(3, text("TPE1", "B"))),
         Out().frame(2, 132).endBreak().text()},
        {"tag with padding, then a tag", join(tag(3, text("TIT2", "A"), padding(20)), tag(3, text("TPE1", "B"))),
         Out().frame(2, 132).endBreak().text()},
        {"tag with padding, then a trailer", join(tag(4, text("TIT2", "A"), padding(20)), audio(50), v1({})),
         Out().trailerSkeleton(1, false).endBreak().text()},
        {"frame that runs past the tag end", join(tag(TagShape(3).withSize(12), text("TIT2", "ABCDEF")), v1({})),
         Out().trailerSkeleton(1, false).endBreak().text()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder recorder;
        recorder.breaks.stopAfter = {1};
        Instance instance(recorder);
        ASSERT_TRUE(instance.valid());
        MemoryStream stream(c.file);
        ASSERT_EQ(instance.open(stream), 0);
        instance.section(stream);
        instance.read(stream);
        ASSERT_EQ(recorder.frameBreaks, 1);
        // Cleared between the reads, so that secondRead describes the second one alone.
        recorder.calls.clear();
        EXPECT_EQ(instance.read(stream), 0);
        EXPECT_EQ(joined(skeletonOf(recorder.calls)), c.secondRead);
    }
}

TEST(FrameWalk, AnyNonzeroAnswerStops) {
    // Negative answers and the two ends of the 16-bit range are included, because a test for 1 or
    // for a positive number would miss some of them.
    for (int16_t answer : {1, 2, -1, 0x7FFF, INT16_MIN}) {
        SessionOptions options;
        options.breaks.every = 1;
        options.breaks.answer = answer;
        SessionResult run = runSession(tag(3, text("TIT2", "A"), text("TPE1", "B")), options);
        // Each of the two frames ends a read, and a third read finds nothing more in the tag and
        // sends the end break.
        EXPECT_EQ(run.reads, 3) << "answer " << answer;
        EXPECT_EQ(run.endBreaks, 1) << "answer " << answer;
    }
}

}  // namespace

namespace {

// ------------------------------------------------------------ streams that read short later

// Streams that deliver a read short only after the first at open arrived
// whole: over a block cache (a read ends where a block ends), or short after
// so many reads. A short read there is no end of the stream: the reading is
// the one a stream of whole reads gives, one-shot and stopped after every
// frame in the same instance and in fresh ones.
TEST(ReadDriver, AReadThatComesUpShortLaterIsNoEnd) {
    std::vector<TagItem> frames;
    // Each frame has 103 or 104 bytes, so the sixty make about 6 KB and cross the block ends of
    // the streams below at many different places within a frame. The keys are numbered, so a frame
    // that is lost or read twice shows.
    for (int i = 0; i < 60; ++i) frames.push_back(frame("TXXX", Bytes{0} + bytesOf("key" + std::to_string(i)) + Bytes{0} + Bytes(87, 'v')));
    const Bytes userFrames = tagOf(TagShape(3), frames);
    const Bytes large = tag(4, text("TIT2", "T"), text("COMM", std::string(9000, 'c')), text("TPE1", "B"));
    struct Stream {
        const char* name;
        // block is where a read has to end, with 0 for no such limit. chunk is the most one read
        // delivers, with UINT32_MAX for no limit. whole is how many of the first reads arrive
        // complete before the limits apply.
        uint32_t block, chunk, whole;
    };
    const Stream streams[] = {
        {"reads end at 4 KB blocks", 4096, UINT32_MAX, 0},
        {"reads end at 8 KB blocks", 8192, UINT32_MAX, 0},
        {"reads end at blocks of 1021 bytes after the first", 1021, UINT32_MAX, 1},
        {"reads end at blocks of 4099 bytes", 4099, UINT32_MAX, 0},
        {"reads of at most 100 bytes after three whole ones", 0, 100, 3},
        {"reads of at most 7 bytes after the first", 0, 7, 1},
    };
    for (const Bytes& file : {join(userFrames, audio(3000), v1({"T"})), join(large, audio(100), v1({"T"}))}) {
        // The reference comes from the same file over a stream that delivers every read whole and
        // a host that never stops.
        const std::vector<Call> whole = runSession(file).calls;
        for (const Stream& s : streams) {
            for (int mode = 0; mode < 3; ++mode) {
                SCOPED_TRACE(std::string(s.name) + (mode == 0 ? "" : mode == 1 ? ", stopped after every frame"
                                                                                : ", resumed fresh after every frame"));
                SessionOptions options;
                // Mode 0 never stops, mode 1 stops after every frame and reads on in the same
                // instance, and mode 2 does so in a fresh one, which has only the saved record to
                // go by.
                options.breaks.every = mode ? 1 : 0;
                options.resumeFresh = mode == 2;
                options.shapeStream = [&s](MemoryStream& m) {
                    m.readBlock = s.block;
                    m.maxReadChunk = s.chunk;
                    m.wholeReads = s.whole;
                };
                // firstDifference gives an empty text when both lists of calls agree, so a failure
                // names the first call that differs.
                EXPECT_EQ(firstDifference(whole, runSession(file, options).calls), "");
            }
        }
    }
}

// What a reading takes past a picture it passes over: the frames that follow
// are read, but of padding only a short run where no more than that run's
// frames follow (each byte a run holds is copied out of memory nothing else
// touches), however long the padding is. Frames read in order after it are
// read in whole runs, which may take padding. The output is that of a
// stream that delivers at most 7 bytes a read.
TEST(ReadDriver, ARunPastAPassedOverPictureReadsLittlePadding) {
    // Counts how many bytes of one range of the file the stream delivers. Bytes delivered twice
    // count twice, so reading the padding again would show as well.
    struct PaddingReads : StreamObserver {
        uint64_t from = 0, to = 0, delivered = 0;
        void read(uint64_t at, uint64_t, uint64_t n) override {
            // The part of the read that lies in the range: for a read of 50 bytes at 100 and a
            // range from 120 to 200 it is 120 to 150, so 30 bytes are added. The check below is
            // needed because the numbers are unsigned and a read outside the range would wrap
            // around.
            const uint64_t start = std::max(at, from), end = std::min(at + n, to);
            if (end > start) delivered += end - start;
        }
        void seek(uint64_t, uint64_t) override {}
    };
    const TagItem picture =
        frame("APIC", Bytes{0} + bytesOf("image/png") + Bytes{0, 3} + bytesOf("cover") + Bytes{0} + Bytes(20000, 0x5A));
    std::vector<TagItem> manyAfter{text("TIT2", "T"), picture};
    // Enough frames after the picture that the reader goes over to whole runs. These may reach
    // into the padding, so this case is marked false and only its output is compared.
    for (int i = 0; i < 40; ++i) manyAfter.push_back(text("TXXX", "key" + std::to_string(i)));
    struct Case {
        const char* name;
        std::vector<TagItem> items;
        bool littlePadding;
    };
    const Case cases[] = {
        {"the picture last", {text("TIT2", "T"), picture}, true},
        {"two frames after the picture", {picture, text("TIT2", "T"), text("TPE1", "A")}, true},
        {"forty frames after the picture", manyAfter, false},
    };
    constexpr uint32_t kPadding = 3000;
    for (const Case& c : cases) {
        for (int version : {3, 4}) {
            SCOPED_TRACE(std::string(c.name) + ", ID3v2." + std::to_string(version));
            std::vector<TagItem> items = c.items;
            // The padding has to be added before the observer is declared: from there on the name
            // padding means the observer in this block, not the function. It also has to be the
            // last item, as the range is measured back from the end of the tag.
            items.push_back(padding(kPadding));
            const Bytes tagBytes = tagOf(TagShape(version), items);
            const Bytes file = join(tagBytes, audio(3000), v1({"T"}));
            PaddingReads padding;
            padding.to = tagBytes.size();
            // The last 3,000 bytes of the tag, just before the audio.
            padding.from = padding.to - kPadding;
            SessionOptions options;
            options.shapeStream = [&padding](MemoryStream& m) { m.observer = &padding; };
            const std::vector<Call> calls = runSession(file, options).calls;
            if (c.littlePadding) {
                // Fewer than 750 of the 3,000 bytes may be read. The limit leaves room for a short
                // run that reaches a little into the padding.
                EXPECT_LT(padding.delivered, kPadding / 4) << "bytes of padding read";
            }
            // A second reading of the same file in small pieces, after one whole read, shows that
            // saving reads has not changed what is sent.
            SessionOptions pieces;
            pieces.shapeStream = [](MemoryStream& m) {
                m.maxReadChunk = 7;
                m.wholeReads = 1;
            };
            EXPECT_EQ(firstDifference(runSession(file, pieces).calls, calls), "");
        }
    }
}

}  // namespace

namespace {

// A stream whose Tell says less than it holds (one that grows, or lies):
// the length it tells sizes the block of a large body, but the frames after
// that body are read as the stream delivers them.
TEST(ReadDriver, ATellThatSaysLessBoundsNoLaterRead) {
    // The file has 22,173 bytes, and with Tell 15,000 short it seems to have 7,173. That end falls
    // inside the body of the comment, and both text frames lie beyond it.
    const Bytes file = join(tag(3, text("COMM", std::string(20000, 'c')), text("TPE1", "B"), text("TALB", "C")),
                            audio(2000), v1({"T"}));
    const std::vector<Call> honest = runSession(file).calls;
    // Keeps the calls from the first frame break on. The large comment before it may come out
    // differently when its block is sized by the short length, so only what follows it is
    // compared.
    auto afterFirstFrame = [](const std::vector<Call>& calls) {
        auto first = std::find_if(calls.begin(), calls.end(), [](const Call& c) {
            return c.routine == RoutinePutBreak && c.args[0] == BreakFrame;
        });
        return std::vector<Call>(first, calls.end());
    };
    for (int mode = 0; mode < 3; ++mode) {
        SCOPED_TRACE(mode == 0 ? "one-shot" : mode == 1 ? "stopped after every frame" : "resumed fresh after every frame");
        SessionOptions options;
        options.breaks.every = mode ? 1 : 0;
        options.resumeFresh = mode == 2;
        options.shapeStream = [](MemoryStream& m) { m.tellUnder = 15000; };
        const std::vector<Call> lied = runSession(file, options).calls;
        // Both lists start at the break that closes the comment, so the two frames behind it, the
        // trailer and the end break must all be there.
        EXPECT_EQ(firstDifference(afterFirstFrame(honest), afterFirstFrame(lied)), "");
    }
}

// The same Tell over a stream that delivers reads short later: the end read's
// bytes, placed where the length told says, lie over the tags at the start;
// no read there takes them, and the tag at the end is read from them alike
// however the stream delivers. The reading is the one whole reads give.
TEST(ReadDriver, ATellThatSaysLessPlacesNoEndBytesOverTheTagsAtTheStart) {
    const Bytes text4 = Bytes{3} + bytesOf("Desc") + Bytes{0} + Bytes(9000, 'v');
    // Encoding byte 1, a byte order mark for little-endian, then the description "D" and its two
    // zero bytes. The value follows as two bytes for each letter.
    Bytes utf16 = Bytes{1, 0xFF, 0xFE, 'D', 0, 0, 0};
    // Letters that run through the alphabet, not one repeated, so that a piece taken from the
    // wrong place or sent twice changes the text.
    for (int i = 0; i < 9000; ++i) utf16 = utf16 + Bytes{uint8_t('a' + i % 26), 0};
    // A second kind of tag stands between the audio and the trailer, so there is something to read
    // at the end of the file besides the 128 bytes of the trailer.
    const Bytes tail = join(audio(3000), apeTag({}, {apeText("Title", "Ape")}), v1({"T"}));
    // In the second, a tag after a small one claims past the stream's end,
    // as its large frame does: the frame's text is read in pieces, through
    // the runs, as far as the length told.
    const Bytes files[] = {
        join(tag(4, text("TIT2", "T"), frame("TXXX", text4), text("TPE1", "B")), tail),
        join(tag(4, text("TIT2", "T")),
             tagOf(TagShape(3).withSize(0x0FFFFFF0), {frameWithSize("TXXX", be32(0x00FFFFFF), utf16)}), tail),
    };
    struct Stream {
        const char* name;
        uint32_t block, chunk, whole;
    };
    const Stream streams[] = {
        {"reads end at blocks of 511 bytes after two whole ones", 511, UINT32_MAX, 2},
        {"reads of at most 64 bytes after four whole ones", 0, 64, 4},
        {"reads end at 4 KB blocks", 4096, UINT32_MAX, 0},
    };
    for (size_t f = 0; f < std::size(files); ++f) {
        const Bytes& file = files[f];
        for (uint32_t under : {3000u, 4460u, 9477u}) {
            // The reference stream tells the same short length but delivers every read whole. The
            // comparison is thus about how the bytes arrive, not about the effect of the short
            // length itself.
            SessionOptions wholeOptions;
            wholeOptions.shapeStream = [under](MemoryStream& m) { m.tellUnder = under; };
            const std::vector<Call> whole = runSession(file, wholeOptions).calls;
            for (const Stream& s : streams) {
                for (int mode = 0; mode < 3; ++mode) {
                    SCOPED_TRACE("file " + std::to_string(f) + ", " + s.name + ", Tell says " + std::to_string(under) +
                                 " bytes less" + (mode == 0   ? ""
                                                  : mode == 1 ? ", stopped after every frame"
                                                              : ", resumed fresh after every frame"));
                    SessionOptions options;
                    options.breaks.every = mode ? 1 : 0;
                    options.resumeFresh = mode == 2;
                    // The short length is set together with the limits on reads, so each run
                    // differs from its reference only in delivery and in where the host stops.
                    options.shapeStream = [&s, under](MemoryStream& m) {
                        m.tellUnder = under;
                        m.readBlock = s.block;
                        m.maxReadChunk = s.chunk;
                        m.wholeReads = s.whole;
                    };
                    EXPECT_EQ(firstDifference(whole, runSession(file, options).calls), "");
                }
            }
        }
    }
}

}  // namespace
