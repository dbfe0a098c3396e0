// Block operations over the host stream and the companion-file open.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bufio_support.h"

using bufiotest::patterned;
using testhost::FileTable;
using testhost::MemoryStream;

namespace {

// Counts of 0x8000 and up have the top bit set, so a signed widening would ask the stream for
// 0xFFFF8000 bytes instead of 32768. The 70000 patterned bytes exceed the largest count, 65535, so
// none of these reads comes up short.
TEST(BlockRead, HandsTheCountWidenedWithoutSignAndStoresWhatWasRead) {
    for (uint16_t count : {uint16_t{0}, uint16_t{1}, uint16_t{0x8000}, uint16_t{0xFFFF}}) {
        SCOPED_TRACE(count);
        MemoryStream stream(patterned(70000));
        std::vector<uint8_t> buffer(0x10000, 0);
        // A marker that equals none of the counts, so a call that left the variable unwritten
        // would show up, even for count 0.
        uint16_t countRead = 0xBEEF;
        EXPECT_EQ(VwBlockRead(stream.handle(), buffer.data(), count, &countRead), 0);
        // A count of 0 still reaches the stream as one Read. The check has to stop the test,
        // because the next line indexes the first entry.
        ASSERT_EQ(stream.readSizes.size(), 1u);
        EXPECT_EQ(stream.readSizes[0], static_cast<uint32_t>(count));
        EXPECT_EQ(countRead, count);
        EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + count, stream.data.begin()));
    }
}

TEST(BlockRead, ShortAndFailedReads) {
    MemoryStream stream(patterned(100));
    uint8_t buffer[200];
    uint16_t countRead = 0xBEEF;
    EXPECT_EQ(VwBlockRead(stream.handle(), buffer, 200, &countRead), 0);
    // Asking for 200 bytes with 100 left is a success; only the count tells the caller that the
    // read was short.
    EXPECT_EQ(countRead, 100);

    // The first read left the stream at its end. Rewinding puts 10 bytes within reach again, so
    // the -1 below can come only from the status.
    stream.position = 0;
    stream.readStatus = 7;
    countRead = 0xBEEF;
    EXPECT_EQ(VwBlockRead(stream.handle(), buffer, 10, &countRead), -1);
    EXPECT_EQ(countRead, 0);  // the count read was cleared before Read
}

TEST(LargeBlockRead, ReadsPast16BitsAndReportsFailure) {
    MemoryStream stream(patterned(100000));
    std::vector<uint8_t> buffer(100000);
    int32_t countRead = -5;
    EXPECT_EQ(VwLargeBlockRead(stream.handle(), buffer.data(), 100000, &countRead), 0);
    EXPECT_EQ(stream.readSizes.at(0), 100000u);
    EXPECT_EQ(countRead, 100000);
    EXPECT_EQ(buffer, stream.data);

    // With 10 bytes per Read, a request for 50 answers 10: the function makes one Read and does
    // not loop to fill the buffer.
    stream.maxReadChunk = 10;
    stream.position = 0;
    EXPECT_EQ(VwLargeBlockRead(stream.handle(), buffer.data(), 50, &countRead), 0);
    EXPECT_EQ(countRead, 10);

    // A negative status counts as failure just like the positive 7 in the 16-bit test, and the 10
    // left from the previous read must be replaced by 0.
    stream.readStatus = -3;
    EXPECT_EQ(VwLargeBlockRead(stream.handle(), buffer.data(), 50, &countRead), -1);
    EXPECT_EQ(countRead, 0);
}

TEST(BlockSeekTell, ThirtyTwoBitOperations) {
    MemoryStream stream(patterned(1000));
    HostStream s = stream.handle();
    EXPECT_EQ(VwBlockSeek(s, 600, SeekFromStart), 0);
    EXPECT_EQ(VwBlockTell(s), 600);
    EXPECT_EQ(VwBlockSeek(s, -100, SeekFromCurrent), 0);
    EXPECT_EQ(VwBlockTell(s), 500);
    EXPECT_EQ(VwBlockSeek(s, -1, SeekFromEnd), 0);
    EXPECT_EQ(VwBlockTell(s), 999);
    EXPECT_EQ(VwBlockSeek(s, -1, SeekFromStart), -1);  // the stream refuses a negative position
    EXPECT_EQ(stream.calls.seek, 4);
    EXPECT_EQ(stream.calls.tell, 3);
    // The 32-bit functions go straight to Seek and Tell without asking GetInfo which width the
    // stream has.
    EXPECT_EQ(stream.calls.getInfo + stream.calls.seek64 + stream.calls.tell64, 0);

    stream.seekStatus = 9;
    EXPECT_EQ(VwBlockSeek(s, 0, SeekFromStart), -1);
    stream.tellStatus = 9;
    EXPECT_EQ(VwBlockTell(s), -1);
}

// Seek64 and Tell64 when GetInfo answers 0; Seek and Tell otherwise, asked every time.
TEST(BlockSeekTell64, WidthFollowsGetInfoOnEveryCall) {
    // The low 32 bits are 5, so a position cut to 32 bits shows as 5 and cannot be mistaken for
    // the full value.
    const int64_t beyond4G = (int64_t{1} << 32) + 5;
    MemoryStream stream(patterned(100));
    HostStream s = stream.handle();

    EXPECT_EQ(VwBlockSeek64(s, beyond4G, SeekFromStart), 0);
    EXPECT_EQ(stream.position, static_cast<uint64_t>(beyond4G));
    EXPECT_EQ(VwBlockTell64(s), beyond4G);
    EXPECT_EQ(stream.calls.seek64, 1);
    EXPECT_EQ(stream.calls.tell64, 1);
    EXPECT_EQ(stream.calls.getInfo, 2);

    stream.getInfoAnswer = 1;  // only 32-bit positioning
    EXPECT_EQ(VwBlockSeek64(s, beyond4G, SeekFromStart), 0);  // the low 32 bits only
    EXPECT_EQ(stream.position, 5u);
    // A negative offset must survive the narrowing to 32 bits: 100 - 3 gives the 97 told below.
    EXPECT_EQ(VwBlockSeek64(s, -3, SeekFromEnd), 0);
    EXPECT_EQ(VwBlockTell64(s), 97);
    EXPECT_EQ(stream.calls.seek, 2);
    EXPECT_EQ(stream.calls.tell, 1);
    EXPECT_EQ(stream.calls.seek64, 1);
    EXPECT_EQ(stream.calls.tell64, 1);
    // The two wide calls plus these three narrow ones; the answer is not remembered between calls.
    EXPECT_EQ(stream.calls.getInfo, 5);

    // The 32-bit position is widened without sign.
    stream.position = 0xFFFFFFF0u;
    // 0xFFFFFFF0 must come back as 4294967280; widening it with sign would give -16.
    EXPECT_EQ(VwBlockTell64(s), int64_t{0xFFFFFFF0});
}

TEST(BlockSeekTell64, FailedStatusesAnswerMinusOne) {
    // Runs once per width. The statuses of both widths are set to fail, so the result holds
    // whichever pair of calls is chosen.
    for (int32_t answer : {0, 1}) {
        SCOPED_TRACE(answer);
        MemoryStream stream(patterned(100));
        stream.getInfoAnswer = answer;
        stream.seekStatus = stream.seek64Status = 4;
        stream.tellStatus = stream.tell64Status = 4;
        EXPECT_EQ(VwBlockSeek64(stream.handle(), 10, SeekFromStart), -1);
        EXPECT_EQ(VwBlockTell64(stream.handle()), -1);
    }
}

TEST(BlockClose, ClosesAndAnswersZero) {
    MemoryStream stream;
    EXPECT_EQ(VwBlockClose(stream.handle()), 0);
    EXPECT_TRUE(stream.closed);
    EXPECT_EQ(stream.calls.close, 1);
}

// ------------------------------------------------------------ VwBlockOpen

struct OpenCase {
    const char* label;
    std::string name;
    std::vector<std::string> present;    // files the host can open
    // Names opened through the reference stream carry the prefix "rel:"; plain opens are listed as
    // given.
    std::vector<std::string> asked;      // every name Open is asked for, in order
    std::string opened;                  // the name of the stream answered; empty for -1
};

class BlockOpen : public ::testing::TestWithParam<OpenCase> {};

// Each case opens one name and compares the full list of attempts, so an extra, missing or
// reordered try fails even when the right stream comes back.
TEST_P(BlockOpen, FallsBackToTheBaseNameRelativeToTheReference) {
    const OpenCase& c = GetParam();
    FileTable table;
    for (const auto& file : c.present) table.files[file] = patterned(10);
    MemoryStream reference(patterned(10), &table);
    // The open by full name has no stream to take a table from, so it is reached through this
    // shared pointer, while the reference carries the same table for the relative open.
    MemoryStream::currentTable() = &table;

    HostStream result = VwBlockOpen(reference.handle(), c.name.c_str());
    // Cleared before the checks, since a failing ASSERT returns at once and would leave the
    // pointer aimed at a destroyed local table.
    MemoryStream::currentTable() = nullptr;

    EXPECT_EQ(table.opened, c.asked);
    if (c.opened.empty()) {
        EXPECT_EQ(result, VW_NO_STREAM);
    } else {
        ASSERT_NE(result, VW_NO_STREAM);
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(MemoryStream::of(result)->name, c.opened);
    }
    // Only the relative open goes through the reference; nothing else touches it.
    int relativeTries = 0;
    // rfind with position 0 matches only at the start, so this adds 1 for each name with the
    // prefix.
    for (const auto& name : c.asked) relativeTries += name.rfind("rel:", 0) == 0;
    EXPECT_EQ(reference.calls.open, relativeTries);
    EXPECT_EQ(reference.calls.total(), relativeTries);
}

// These two lengths bracket the limit on the base name: 279 characters still get the relative try,
// 280 do not.
const std::string longName279(279, 'n');
const std::string longName280(280, 'n');

// The base name starts after the last separator, whichever of the three it is: "a/b\c:song.mp3"
// gives "song.mp3". An empty name asks for nothing, even though the table holds an entry under "".
// A name ending in a separator leaves an empty base, which is still tried as "rel:". The length
// limit applies to the base name alone, so the 1000-character name is still tried once as given.
INSTANTIATE_TEST_SUITE_P(
    Names, BlockOpen,
    ::testing::Values(
        OpenCase{"Empty", "", {""}, {}, ""},
        OpenCase{"FoundByName", "dir/song.mp3", {"dir/song.mp3", "song.mp3"}, {"dir/song.mp3"}, "dir/song.mp3"},
        OpenCase{"AllSeparators", "vol:dir\\sub/song.mp3", {"song.mp3"},
                 {"vol:dir\\sub/song.mp3", "rel:song.mp3"}, "song.mp3"},
        OpenCase{"SeparatorsInOtherOrder", "a/b\\c:song.mp3", {"song.mp3"}, {"a/b\\c:song.mp3", "rel:song.mp3"},
                 "song.mp3"},
        OpenCase{"SlashOnly", "a/song", {"song"}, {"a/song", "rel:song"}, "song"},
        OpenCase{"ColonOnly", "a:song", {"song"}, {"a:song", "rel:song"}, "song"},
        OpenCase{"BackslashOnly", "a\\song", {"song"}, {"a\\song", "rel:song"}, "song"},
        OpenCase{"NoSeparatorTriedTwice", "song.mp3", {}, {"song.mp3", "rel:song.mp3"}, ""},
        OpenCase{"EndsInSeparator", "music/dir/", {"dir"}, {"music/dir/", "rel:"}, ""},
        OpenCase{"OnlyLeadingSeparator", "/song.mp3", {"song.mp3"}, {"/song.mp3", "rel:song.mp3"}, "song.mp3"},
        OpenCase{"NeitherFound", "x/y/z.mp3", {"other.mp3"}, {"x/y/z.mp3", "rel:z.mp3"}, ""},
        OpenCase{"BaseName279Fits", "dir/" + longName279, {longName279}, {"dir/" + longName279, "rel:" + longName279},
                 longName279},
        OpenCase{"BaseName280TooLong", "dir/" + longName280, {longName280}, {"dir/" + longName280}, ""},
        OpenCase{"BaseName1000TooLong", std::string(1000, 'q'), {}, {std::string(1000, 'q')}, ""}),
    [](const ::testing::TestParamInfo<OpenCase>& info) { return std::string(info.param.label); });

}  // namespace
