// The buffered character reader: making and releasing it, its buffer size,
// refills, tells, seeks inside and outside the window, and the end state.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bufio_support.h"

using bufiotest::patterned;
using bufiotest::positioningCalls;
using bufiotest::setCharBufferKilobytes;
using bufiotest::take;
using testhost::FileTable;
using testhost::MemoryStream;
using testhost::StreamCalls;

namespace {

constexpr int32_t Wide = 0;    // GetInfo answer of a stream with Seek64 and Tell64
constexpr int32_t Narrow = 1;  // ... of a stream with only Seek and Tell

StreamCalls since(const StreamCalls& now, const StreamCalls& before) {
    StreamCalls d;
    d.close = now.close - before.close;
    d.read = now.read - before.read;
    d.seek = now.seek - before.seek;
    d.tell = now.tell - before.tell;
    d.getInfo = now.getInfo - before.getInfo;
    d.open = now.open - before.open;
    d.seek64 = now.seek64 - before.seek64;
    d.tell64 = now.tell64 - before.tell64;
    return d;
}

// A reader over a patterned stream with the buffer size of the option.
struct ReaderOn {
    explicit ReaderOn(size_t size, uint32_t kilobytes = 1, int32_t getInfoAnswer = Wide) : stream(patterned(size)) {
        testhost::services().reset();
        setCharBufferKilobytes(kilobytes);
        stream.getInfoAnswer = getInfoAnswer;
        reader = VwBlockToChar(stream.handle());
    }
    ~ReaderOn() {
        if (reader) VwCharToBlock(reader);
    }
    MemoryStream stream;
    CharReader* reader = nullptr;
};

// Seeks through either entry point: VwCharSeek64 or VwCharSeek.
int32_t seekWith(bool seek64, CharReader* reader, int64_t offset, uint16_t origin) {
    return seek64 ? VwCharSeek64(reader, offset, origin) : VwCharSeek(reader, static_cast<int32_t>(offset), origin);
}

// ------------------------------------------------------------ making a reader

TEST(CharReaderMake, StartsEmptyWithoutTouchingTheStream) {
    ReaderOn r(10);
    ASSERT_NE(r.reader, nullptr);
    EXPECT_EQ(r.reader->left, 0);
    EXPECT_EQ(r.reader->filled, 0);
    EXPECT_EQ(r.reader->windowStart, 0);
    EXPECT_EQ(r.reader->stream, r.stream.handle());
    EXPECT_EQ(r.stream.calls.total(), 0);
    EXPECT_EQ(VwCharTell(r.reader), 0u);
}

struct BufferSizeCase {
    const char* label;
    bool optionSet;
    uint32_t kilobytes;
    int32_t bytes;
};

class CharReaderBufferSize : public ::testing::TestWithParam<BufferSizeCase> {};

// The buffer is as large as the option says, and the reader fills all of it.
TEST_P(CharReaderBufferSize, ComesFromTheOption) {
    const BufferSizeCase& c = GetParam();
    testhost::services().reset();
    if (c.optionSet) setCharBufferKilobytes(c.kilobytes);
    MemoryStream stream(patterned(static_cast<size_t>(c.bytes) + 10));
    CharReader* reader = VwBlockToChar(stream.handle());
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(testhost::services().optionCalls, 1);
    EXPECT_EQ(reader->bufferSize, c.bytes);

    EXPECT_EQ(vxfilbuf(reader), stream.data[0]);
    EXPECT_EQ(stream.readSizes.at(0), static_cast<uint32_t>(c.bytes));
    EXPECT_EQ(reader->filled, c.bytes);
    EXPECT_TRUE(std::equal(reader->buffer, reader->buffer + c.bytes, stream.data.begin()));
    EXPECT_EQ(VwCharToBlock(reader), stream.handle());
}

// Sizes that give no usable buffer (zero, or a byte count beyond the signed
// 32-bit bufferSize) are treated like an option that cannot be read.
INSTANTIATE_TEST_SUITE_P(
    Options, CharReaderBufferSize,
    ::testing::Values(BufferSizeCase{"NotReadable", false, 0, 2048}, BufferSizeCase{"One", true, 1, 1024},
                      BufferSizeCase{"Eight", true, 8, 8192}, BufferSizeCase{"Sixty", true, 60, 61440},
                      BufferSizeCase{"Zero", true, 0, 2048},
                      BufferSizeCase{"FirstThatOverflows", true, 2097152, 2048},
                      BufferSizeCase{"WrapsToOneKilobyte", true, 0x400001, 2048},
                      BufferSizeCase{"NegativeAsSigned", true, 0x80000000u, 2048},
                      BufferSizeCase{"AllOnes", true, 0xFFFFFFFFu, 2048}),
    [](const ::testing::TestParamInfo<BufferSizeCase>& info) { return std::string(info.param.label); });

// ------------------------------------------------------------ refills

class CharReaderWidth : public ::testing::TestWithParam<int32_t> {};
INSTANTIATE_TEST_SUITE_P(Streams, CharReaderWidth, ::testing::Values(Wide, Narrow),
                         [](const ::testing::TestParamInfo<int32_t>& info) {
                             return std::string(info.param == Wide ? "Wide" : "Narrow");
                         });

TEST_P(CharReaderWidth, FirstRefillSeeksTheStreamToZero) {
    const bool wide = GetParam() == Wide;
    ReaderOn r(3000, 1, GetParam());
    r.stream.position = 100;
    EXPECT_EQ(take(r.reader), r.stream.data[0]);
    EXPECT_EQ(r.stream.calls.getInfo, 1);
    EXPECT_EQ(r.stream.calls.tell64, wide ? 1 : 0);
    EXPECT_EQ(r.stream.calls.tell, wide ? 0 : 1);
    EXPECT_EQ(r.stream.calls.seek64, wide ? 1 : 0);
    EXPECT_EQ(r.stream.calls.seek, wide ? 0 : 1);
    EXPECT_EQ(r.stream.calls.read, 1);
    EXPECT_EQ(VwCharTell(r.reader), 1u);
    EXPECT_EQ(VwCharTell64(r.reader), 1);
    EXPECT_EQ(r.reader->left, 1023);
    EXPECT_EQ(r.reader->next, r.reader->buffer + 1);
}

// One GetInfo, one Tell and one Read per buffer; no Seek while the stream
// stands where the next window begins.
TEST_P(CharReaderWidth, SequentialReadingCostsThreeCallsPerBuffer) {
    const bool wide = GetParam() == Wide;
    ReaderOn r(3 * 1024 + 10, 1, GetParam());
    std::vector<uint8_t> got;
    for (int c; (c = take(r.reader)) != -1;) got.push_back(static_cast<uint8_t>(c));
    EXPECT_EQ(got, r.stream.data);
    const int refills = 5;  // four windows and the one that meets the end
    EXPECT_EQ(r.stream.calls.getInfo, refills);
    EXPECT_EQ(r.stream.calls.read, refills);
    EXPECT_EQ(wide ? r.stream.calls.tell64 : r.stream.calls.tell, refills);
    EXPECT_EQ(r.stream.calls.seek + r.stream.calls.seek64, 0);
    EXPECT_EQ(r.stream.readSizes, std::vector<uint32_t>(refills, 1024));
}

TEST(CharReaderRefill, AsksTheWidthEveryTime) {
    ReaderOn r(3000, 1, Wide);
    EXPECT_EQ(vxfilbuf(r.reader), r.stream.data[0]);
    r.stream.getInfoAnswer = Narrow;
    r.reader->left = 0;  // as if the whole window was taken
    EXPECT_EQ(vxfilbuf(r.reader), r.stream.data[1024]);
    EXPECT_EQ(r.stream.calls.tell64, 1);
    EXPECT_EQ(r.stream.calls.tell, 1);
    EXPECT_EQ(r.stream.calls.getInfo, 2);
}

TEST(CharReaderRefill, ShortReadsGiveSmallerWindows) {
    ReaderOn r(2500, 1);
    r.stream.maxReadChunk = 100;
    std::vector<uint8_t> got;
    for (int c; (c = take(r.reader)) != -1;) {
        got.push_back(static_cast<uint8_t>(c));
        EXPECT_LE(r.reader->filled, 100);
    }
    EXPECT_EQ(got, r.stream.data);
    EXPECT_EQ(r.stream.calls.seek64, 0);
}

// Someone else moved the stream between two refills: the next refill puts it back.
TEST(CharReaderRefill, PutsBackAStreamMovedByAnotherUser) {
    ReaderOn r(3000, 1);
    EXPECT_EQ(take(r.reader), r.stream.data[0]);
    r.stream.position = 7;
    r.reader->left = 0;
    EXPECT_EQ(take(r.reader), r.stream.data[1024]);
    EXPECT_EQ(r.stream.calls.seek64, 1);
}

// ------------------------------------------------------------ the end state

TEST_P(CharReaderWidth, EndStateRepeatsMinusOneAndRetriesTheRead) {
    ReaderOn r(100, 1, GetParam());
    for (int i = 0; i < 100; ++i) ASSERT_EQ(take(r.reader), r.stream.data[i]);
    EXPECT_EQ(VwCharTell(r.reader), 100u);
    for (int again = 0; again < 3; ++again) {
        SCOPED_TRACE(again);
        const int readsBefore = r.stream.calls.read;
        EXPECT_EQ(take(r.reader), -1);
        EXPECT_EQ(r.stream.calls.read, readsBefore + 1);
        EXPECT_EQ(r.reader->left, -1);
        EXPECT_EQ(r.reader->filled, 0);
        EXPECT_EQ(VwCharTell(r.reader), 101u);  // the end marker counts as taken
        EXPECT_EQ(VwCharTell64(r.reader), 101);
    }
    // Data that has since arrived is read from where the last window ended.
    r.stream.data.push_back(0x42);
    EXPECT_EQ(take(r.reader), 0x42);
    EXPECT_EQ(VwCharTell(r.reader), 101u);
}

TEST(CharReaderEnd, BufferExactlyFullAndEmptyStream) {
    {
        ReaderOn r(1024, 1);
        for (int i = 0; i < 1024; ++i) ASSERT_EQ(take(r.reader), r.stream.data[i]);
        EXPECT_EQ(take(r.reader), -1);
        EXPECT_EQ(VwCharTell64(r.reader), 1025);
    }
    {
        ReaderOn r(0, 1);
        EXPECT_EQ(vxfilbuf(r.reader), -1);
        EXPECT_EQ(r.reader->left, -1);
        EXPECT_EQ(r.reader->next, r.reader->buffer + 1);
        EXPECT_EQ(VwCharTell(r.reader), 1u);
    }
}

TEST(CharReaderEnd, FailedReadIsTheEndOfTheData) {
    ReaderOn r(3000, 1);
    r.stream.readStatus = 5;
    r.stream.countOnFailure = 500;  // what a failing Read reports is not trusted
    EXPECT_EQ(take(r.reader), -1);
    EXPECT_EQ(r.reader->left, -1);
    EXPECT_EQ(r.reader->filled, 0);
    r.stream.readStatus = 0;
    EXPECT_EQ(take(r.reader), r.stream.data[0]);  // the next refill seeks back to where the window ends
}

TEST_P(CharReaderWidth, SeekLeavesTheEndState) {
    for (bool seek64 : {true, false}) {
        SCOPED_TRACE(seek64);
        ReaderOn r(10, 1, GetParam());
        while (take(r.reader) != -1) {
        }
        EXPECT_EQ(seekWith(seek64, r.reader, 4, SeekFromStart), 0);
        EXPECT_EQ(r.reader->left, 0);
        EXPECT_EQ(VwCharTell(r.reader), 4u);
        EXPECT_EQ(take(r.reader), r.stream.data[4]);
    }
}

// ------------------------------------------------------------ seeks

struct SeekPath {
    bool seek64;    // VwCharSeek64 rather than VwCharSeek
    int32_t width;  // the stream's GetInfo answer
    // The stream seek that a move outside the window costs.
    bool usesSeek64() const { return seek64 && width == Wide; }
    // VwCharSeek64 asks GetInfo first; VwCharSeek never does.
    int getInfoPerSeek() const { return seek64 ? 1 : 0; }
};

class CharReaderSeek : public ::testing::TestWithParam<SeekPath> {};
INSTANTIATE_TEST_SUITE_P(Paths, CharReaderSeek,
                         ::testing::Values(SeekPath{true, Wide}, SeekPath{true, Narrow}, SeekPath{false, Wide},
                                           SeekPath{false, Narrow}),
                         [](const ::testing::TestParamInfo<SeekPath>& info) {
                             return std::string(info.param.seek64 ? "Seek64" : "Seek32") +
                                    (info.param.width == Wide ? "OnWide" : "OnNarrow");
                         });

TEST_P(CharReaderSeek, InsideTheWindowCostsNoStreamCallJustOutsideOneSeek) {
    const SeekPath p = GetParam();
    const int32_t B = 1024;
    ReaderOn r(3000, 1, p.width);
    ASSERT_EQ(take(r.reader), r.stream.data[0]);
    EXPECT_EQ(VwCharTell(r.reader), 1u);

    StreamCalls before = r.stream.calls;
    EXPECT_EQ(seekWith(p.seek64, r.reader, B - 1, SeekFromStart), 0);
    StreamCalls d = since(r.stream.calls, before);
    EXPECT_EQ(positioningCalls(d), 0);
    EXPECT_EQ(d.getInfo, p.getInfoPerSeek());
    EXPECT_EQ(r.reader->left, 1);
    EXPECT_EQ(r.reader->next, r.reader->buffer + (B - 1));
    EXPECT_EQ(VwCharTell64(r.reader), B - 1);
    EXPECT_EQ(take(r.reader), r.stream.data[B - 1]);

    // Back to the first byte: still inside.
    before = r.stream.calls;
    EXPECT_EQ(seekWith(p.seek64, r.reader, 0, SeekFromStart), 0);
    EXPECT_EQ(positioningCalls(since(r.stream.calls, before)), 0);
    EXPECT_EQ(r.reader->left, B);
    EXPECT_EQ(take(r.reader), r.stream.data[0]);

    // One past the window: the buffer is emptied and the stream sought.
    before = r.stream.calls;
    EXPECT_EQ(seekWith(p.seek64, r.reader, B, SeekFromStart), 0);
    d = since(r.stream.calls, before);
    EXPECT_EQ(d.seek64, p.usesSeek64() ? 1 : 0);
    EXPECT_EQ(d.seek, p.usesSeek64() ? 0 : 1);
    EXPECT_EQ(d.read + d.tell + d.tell64, 0);
    EXPECT_EQ(r.reader->filled, 0);
    EXPECT_EQ(r.reader->left, 0);
    EXPECT_EQ(r.reader->windowStart, B);
    EXPECT_EQ(r.stream.position, static_cast<uint64_t>(B));
    EXPECT_EQ(VwCharTell(r.reader), static_cast<uint32_t>(B));

    // The refill finds the stream in place and reads without seeking.
    before = r.stream.calls;
    EXPECT_EQ(take(r.reader), r.stream.data[B]);
    d = since(r.stream.calls, before);
    EXPECT_EQ(d.seek + d.seek64, 0);
    EXPECT_EQ(d.read, 1);

    // Before the new window: outside again.
    before = r.stream.calls;
    EXPECT_EQ(seekWith(p.seek64, r.reader, B - 1, SeekFromStart), 0);
    EXPECT_EQ(since(r.stream.calls, before).seek + since(r.stream.calls, before).seek64, 1);
    EXPECT_EQ(take(r.reader), r.stream.data[B - 1]);
}

TEST_P(CharReaderSeek, FromCurrentByZeroKeepsThePosition) {
    const SeekPath p = GetParam();
    ReaderOn r(3000, 1, p.width);
    ASSERT_EQ(take(r.reader), r.stream.data[0]);

    StreamCalls before = r.stream.calls;
    EXPECT_EQ(seekWith(p.seek64, r.reader, 0, SeekFromCurrent), 0);
    EXPECT_EQ(positioningCalls(since(r.stream.calls, before)), 0);
    EXPECT_EQ(VwCharTell(r.reader), 1u);
    EXPECT_EQ(take(r.reader), r.stream.data[1]);

    // With the window all taken, the same position lies just past it.
    while (r.reader->left > 0) take(r.reader);
    before = r.stream.calls;
    EXPECT_EQ(seekWith(p.seek64, r.reader, 0, SeekFromCurrent), 0);
    StreamCalls d = since(r.stream.calls, before);
    EXPECT_EQ(d.seek + d.seek64, 1);
    EXPECT_EQ(d.read, 0);
    EXPECT_EQ(VwCharTell(r.reader), 1024u);
    EXPECT_EQ(take(r.reader), r.stream.data[1024]);
}

TEST_P(CharReaderSeek, FromCurrentCountsFromTheReaderNotTheStream) {
    const SeekPath p = GetParam();
    ReaderOn r(3000, 1, p.width);
    for (int i = 0; i < 10; ++i) take(r.reader);
    // The stream stands at 1024 after the refill; the reader at 10.
    EXPECT_EQ(seekWith(p.seek64, r.reader, 500, SeekFromCurrent), 0);
    EXPECT_EQ(VwCharTell(r.reader), 510u);
    EXPECT_EQ(take(r.reader), r.stream.data[510]);
    EXPECT_EQ(seekWith(p.seek64, r.reader, -511, SeekFromCurrent), 0);
    EXPECT_EQ(take(r.reader), r.stream.data[0]);
    EXPECT_EQ(seekWith(p.seek64, r.reader, 2000, SeekFromCurrent), 0);
    EXPECT_EQ(take(r.reader), r.stream.data[2001]);
}

// The end origin always asks the stream and moves it; a target inside the
// window then reads from the window, and the next refill puts the stream back.
TEST_P(CharReaderSeek, FromEndAsksTheStream) {
    const SeekPath p = GetParam();
    ReaderOn r(1500, 2, p.width);
    ASSERT_EQ(take(r.reader), r.stream.data[0]);

    StreamCalls before = r.stream.calls;
    EXPECT_EQ(seekWith(p.seek64, r.reader, -1000, SeekFromEnd), 0);
    StreamCalls d = since(r.stream.calls, before);
    EXPECT_EQ(p.usesSeek64() ? d.seek64 : d.seek, 1);
    EXPECT_EQ(p.usesSeek64() ? d.tell64 : d.tell, 1);
    EXPECT_EQ(d.read, 0);
    EXPECT_EQ(r.stream.position, 500u);
    EXPECT_EQ(VwCharTell(r.reader), 500u);

    std::vector<uint8_t> got;
    for (int c; (c = take(r.reader)) != -1;) got.push_back(static_cast<uint8_t>(c));
    EXPECT_EQ(got, std::vector<uint8_t>(r.stream.data.begin() + 500, r.stream.data.end()));
}

TEST_P(CharReaderSeek, FromEndFailuresLeaveTheReaderAsItWas) {
    const SeekPath p = GetParam();
    for (bool failSeek : {true, false}) {
        SCOPED_TRACE(failSeek);
        ReaderOn r(1500, 2, p.width);
        ASSERT_EQ(take(r.reader), r.stream.data[0]);
        if (failSeek)
            r.stream.seekStatus = r.stream.seek64Status = 6;
        else
            r.stream.tellStatus = r.stream.tell64Status = 6;
        const CharReader saved = *r.reader;
        EXPECT_EQ(seekWith(p.seek64, r.reader, -10, SeekFromEnd), -1);
        EXPECT_EQ(r.reader->left, saved.left);
        EXPECT_EQ(r.reader->filled, saved.filled);
        EXPECT_EQ(r.reader->windowStart, saved.windowStart);
        EXPECT_EQ(r.reader->next, saved.next);
        r.stream.seekStatus = r.stream.seek64Status = r.stream.tellStatus = r.stream.tell64Status = 0;
        EXPECT_EQ(take(r.reader), r.stream.data[1]);
    }
}

// A failed seek outside the window still moves the window there.
TEST_P(CharReaderSeek, FailedSeekOutsideTheWindowMovesTheWindow) {
    const SeekPath p = GetParam();
    ReaderOn r(3000, 1, p.width);
    ASSERT_EQ(take(r.reader), r.stream.data[0]);
    r.stream.seekStatus = r.stream.seek64Status = 8;
    EXPECT_EQ(seekWith(p.seek64, r.reader, 2500, SeekFromStart), -1);
    EXPECT_EQ(r.reader->filled, 0);
    EXPECT_EQ(r.reader->left, 0);
    EXPECT_EQ(r.reader->windowStart, 2500);
    EXPECT_EQ(VwCharTell64(r.reader), 2500);
    // A failed seek inside the window cannot happen: no stream call is made.
    r.stream.seekStatus = r.stream.seek64Status = 0;
    ASSERT_EQ(take(r.reader), r.stream.data[2500]);
    r.stream.seekStatus = r.stream.seek64Status = 8;
    EXPECT_EQ(seekWith(p.seek64, r.reader, 2600, SeekFromStart), 0);
    EXPECT_EQ(take(r.reader), r.stream.data[2600]);
}

TEST(CharReaderSeek64, NarrowStreamGetsTheLow32Bits) {
    ReaderOn r(3000, 1, Narrow);
    EXPECT_EQ(VwCharSeek64(r.reader, (int64_t{1} << 32) + 16, SeekFromStart), 0);
    EXPECT_EQ(r.stream.calls.seek, 1);
    EXPECT_EQ(r.stream.calls.seek64, 0);
    EXPECT_EQ(VwCharTell64(r.reader), 16);
    EXPECT_EQ(take(r.reader), r.stream.data[16]);
}

TEST(CharReaderSeek64, PositionsBeyond4GiB) {
    const int64_t far = (int64_t{1} << 32) + 7;
    ReaderOn r(3000, 1, Wide);
    EXPECT_EQ(VwCharSeek64(r.reader, far, SeekFromStart), 0);
    EXPECT_EQ(r.stream.position, static_cast<uint64_t>(far));
    EXPECT_EQ(VwCharTell64(r.reader), far);
    EXPECT_EQ(VwCharTell(r.reader), 7u);  // the low 32 bits
    EXPECT_EQ(take(r.reader), -1);        // nothing is there
    EXPECT_EQ(VwCharTell64(r.reader), far + 1);
    EXPECT_EQ(VwCharSeek64(r.reader, -far, SeekFromCurrent), 0);
    EXPECT_EQ(VwCharTell64(r.reader), 1);
    EXPECT_EQ(take(r.reader), r.stream.data[1]);
}

// A 32-bit target of 2^31 or more is kept unsigned, as Tell will report it.
TEST(CharReaderSeek32, HighTargetsStayUnsigned) {
    ReaderOn r(10, 1, Narrow);
    VwCharSeek(r.reader, INT32_MIN, SeekFromStart);  // the test stream cannot go there; the answer is -1
    EXPECT_EQ(r.reader->windowStart, int64_t{0x80000000});
    EXPECT_EQ(VwCharTell(r.reader), 0x80000000u);
    EXPECT_EQ(VwCharTell64(r.reader), int64_t{0x80000000});
}

// ------------------------------------------------------------ releasing

TEST(CharReaderRelease, ToBlockKeepsTheStreamOpenCloseClosesIt) {
    MemoryStream stream(patterned(10));
    testhost::services().reset();
    CharReader* reader = VwBlockToChar(stream.handle());
    ASSERT_NE(reader, nullptr);
    take(reader);
    EXPECT_EQ(VwCharToBlock(reader), stream.handle());
    EXPECT_FALSE(stream.closed);

    reader = VwBlockToChar(stream.handle());
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(VwCharBlockClose(reader), 0);
    EXPECT_TRUE(stream.closed);
    EXPECT_EQ(stream.calls.close, 1);
}

TEST(CharReaderRelease, CharBlockOpenReadsTheCompanionFromItsStart) {
    testhost::services().reset();
    FileTable table;
    table.files["notes.txt"] = {'h', 'e', 'y'};
    MemoryStream main(patterned(50), &table);
    MemoryStream::currentTable() = &table;
    CharReader* reader = VwBlockToChar(main.handle());
    ASSERT_NE(reader, nullptr);
    take(reader);

    CharReader* companion = VwCharBlockOpen(reader, "C:\\music\\notes.txt", 0xFFFF);
    ASSERT_NE(companion, VW_NO_READER);
    ASSERT_NE(companion, nullptr);
    EXPECT_EQ(table.opened, (std::vector<std::string>{"C:\\music\\notes.txt", "rel:notes.txt"}));
    ASSERT_EQ(table.made.size(), 1u);
    EXPECT_EQ(companion->stream, table.made[0]->handle());
    EXPECT_EQ(take(companion), 'h');
    EXPECT_EQ(take(companion), 'e');
    EXPECT_EQ(take(companion), 'y');
    EXPECT_EQ(take(companion), -1);
    EXPECT_EQ(take(reader), main.data[1]);  // the first reader is untouched

    EXPECT_EQ(VwCharBlockOpen(reader, "missing.txt", 0), VW_NO_READER);
    EXPECT_EQ(VwCharBlockOpen(reader, "", 0), VW_NO_READER);
    EXPECT_EQ(table.made.size(), 1u);

    EXPECT_EQ(VwCharBlockClose(companion), 0);
    EXPECT_TRUE(table.made[0]->closed);
    EXPECT_FALSE(main.closed);
    VwCharToBlock(reader);
    MemoryStream::currentTable() = nullptr;
}

}  // namespace
