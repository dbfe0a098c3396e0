// The host side of id3dump tested directly: the file stream's nine
// operations, movable memory and the global-option query.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host.h"

namespace {

using namespace id3dump;

// The name carries the process id, so test processes running side by side keep apart. A second
// call in one process finds the directory there and returns the same name.
std::string makeDirectory() {
    std::string dir = "host_test." + std::to_string(getpid());
    mkdir(dir.c_str(), 0755);
    return dir;
}

// Uses EXPECT because a fatal ASSERT cannot stand in a function that returns a value. After a
// failed open the path is still returned, and the caller's own open then fails.
std::string writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    EXPECT_NE(f, nullptr) << path;
    if (f) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    return path;
}

// The pattern repeats only every 256 bytes, since 7 is odd, so data read from a slightly wrong
// offset shows: byte 0 is 0, byte 600 is 4200 mod 256 = 104.
std::vector<uint8_t> counting(size_t size) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7);
    return bytes;
}

// Gives each test a newly opened stream at position 0 over 1000 known bytes. The host's view
// (file) and the filter's view (s) are the same object.
class StreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = makeDirectory();
        bytes = counting(1000);
        path = writeFile(dir + "/a.bin", bytes);
        int error = 0;
        file = openFileStream(path, &error);
        // A fatal failure here keeps the test body from running, so tests use s without checking
        // it.
        ASSERT_NE(file, nullptr) << std::strerror(error);
        s = streamHandle(file);
    }
    void TearDown() override { closeFileStream(file); }

    uint32_t tell() {
        // Starts at a value beyond every position these tests reach, so a Tell that answers 0
        // without writing is noticed.
        uint32_t at = 0xDEAD;
        EXPECT_EQ(s->Tell(s, &at), 0);
        return at;
    }

    std::string dir, path;
    std::vector<uint8_t> bytes;
    FileStream* file = nullptr;
    HostStream s = nullptr;
};

TEST_F(StreamTest, HandleIsTheTable) {
    EXPECT_EQ(reinterpret_cast<void*>(s), reinterpret_cast<void*>(file));
    EXPECT_EQ(s->Unused, nullptr);
}

// The cases run in order on one stream, each starting where the last one left it: 10, then 15,
// then 0, and 1000 - 128 = 872. A position past the end is allowed, but one before the start, such
// as 2000 - 3000, or an unknown origin is refused and leaves the position at 2000.
TEST_F(StreamTest, SeekAndTellFollowEveryOrigin) {
    struct Case {
        uint16_t origin;
        int32_t offset;
        int32_t status;
        uint32_t position;  // after the call
    } cases[] = {
        {SeekFromStart, 10, 0, 10},    {SeekFromCurrent, 5, 0, 15},        {SeekFromCurrent, -15, 0, 0},
        {SeekFromEnd, -128, 0, 872},   {SeekFromEnd, 0, 0, 1000},          {SeekFromStart, 2000, 0, 2000},
        {SeekFromStart, -1, -1, 2000}, {SeekFromCurrent, -3000, -1, 2000}, {7, 0, -1, 2000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(s->Seek(s, c.origin, c.offset), c.status) << c.origin << " " << c.offset;
        EXPECT_EQ(tell(), c.position) << c.origin << " " << c.offset;
    }
}

TEST_F(StreamTest, ReadsDeliverTheBytesAndStopAtTheEnd) {
    uint8_t buffer[600];
    uint32_t got = 12345;
    ASSERT_EQ(s->Read(s, buffer, 600, &got), 0);
    EXPECT_EQ(got, 600u);
    EXPECT_EQ(std::memcmp(buffer, bytes.data(), 600), 0);
    ASSERT_EQ(s->Read(s, buffer, 600, &got), 0);
    EXPECT_EQ(got, 400u) << "a read across the end delivers what is left";
    EXPECT_EQ(std::memcmp(buffer, bytes.data() + 600, 400), 0);
    // At the end a read succeeds with a count of 0, so callers must look at the count, not the
    // status, to find the end.
    ASSERT_EQ(s->Read(s, buffer, 600, &got), 0);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(s->Read(s, buffer, 0, &got), 0);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(streamReadError(file), 0);
}

TEST_F(StreamTest, SixtyFourBitOperations) {
    EXPECT_EQ(s->GetInfo(s, Query64BitSeek, 0), 0) << "Seek64 and Tell64 are offered";
    EXPECT_NE(s->GetInfo(s, 25, 0), 0);
    int64_t at = -5;
    EXPECT_EQ(s->Seek64(s, SeekFromStart, 300, 0), 0);
    EXPECT_EQ(s->Tell64(s, &at), 0);
    EXPECT_EQ(at, 300);
    // The offset comes as a low and a high half. The low half of -100 is 4294967196, and only the
    // high half of -1 makes it negative: 300 - 100 = 200.
    EXPECT_EQ(s->Seek64(s, SeekFromCurrent, static_cast<uint32_t>(-100), -1), 0) << "the offset is signed";
    EXPECT_EQ(s->Tell64(s, &at), 0);
    EXPECT_EQ(at, 200);
    EXPECT_EQ(s->Seek64(s, SeekFromStart, 0, 1), 0) << "past 4 GiB";
    EXPECT_EQ(s->Tell64(s, &at), 0);
    EXPECT_EQ(at, int64_t{1} << 32);
    uint32_t low = 77;
    // 4 GiB is one more than 32 bits hold, so Tell must fail rather than answer a truncated 0.
    EXPECT_NE(s->Tell(s, &low), 0) << "the 32-bit tell cannot say 4 GiB";
    EXPECT_EQ(s->Seek64(s, SeekFromEnd, 0, 0), 0);
    EXPECT_EQ(s->Tell64(s, &at), 0);
    EXPECT_EQ(at, 1000);
}

TEST_F(StreamTest, OpenByNameAndRelative) {
    writeFile(dir + "/b.bin", {'B', 'b'});
    struct Case {
        uint32_t type;
        std::string name;
        bool opens;
    } cases[] = {
        {OpenByName, dir + "/b.bin", true},
        {OpenByName, dir + "/missing.bin", false},
        {OpenByName, "", false},
        {OpenRelative, "b.bin", true},  // in the reference stream's directory
        {OpenRelative, "missing.bin", false},
        {OpenRelative, "", false},
        {12, dir + "/b.bin", false},  // an open type the host does not know
    };
    for (const Case& c : cases) {
        // By name, the shape is the path itself; relative, it is this record, whose reference
        // stream was opened on a.bin, so "b.bin" is looked up beside it.
        RelativeOpenRecord record{};
        record.reference = s;
        std::snprintf(record.name, sizeof record.name, "%s", c.name.c_str());
        const void* shape = c.type == OpenRelative ? static_cast<const void*>(&record) : c.name.c_str();
        HostStream opened = nullptr;
        int32_t status = s->Open(&opened, c.type, shape, 1);
        // Fatal, because a case that wrongly failed to open would leave a null stream for the
        // reads below.
        ASSERT_EQ(status == 0, c.opens) << c.type << " " << c.name;
        if (!c.opens) continue;
        uint8_t two[4];
        uint32_t got = 0;
        EXPECT_EQ(opened->Read(opened, two, 4, &got), 0);
        ASSERT_EQ(got, 2u);
        EXPECT_EQ(two[0], 'B');
        opened->Close(opened);  // frees the stream the filter opened
    }
}

TEST_F(StreamTest, RelativeNameMustEndInsideItsField) {
    RelativeOpenRecord record;
    record.reference = s;
    // Fills the whole field and leaves no terminating zero, so the name has no end the host could
    // rely on.
    std::memset(record.name, 'x', sizeof record.name);
    HostStream opened = nullptr;
    EXPECT_NE(s->Open(&opened, OpenRelative, &record, 1), 0);
    EXPECT_EQ(opened, nullptr);
}

// Close on a stream the host opened leaves the object in place: later calls can still be made and
// fail, and TearDown releases it. A failed Read also sets the count to 0, so stale bytes are not
// taken for data.
TEST_F(StreamTest, ClosedStreamAnswersFailure) {
    EXPECT_EQ(s->Close(s), 0);
    uint8_t byte;
    uint32_t got = 9;
    EXPECT_NE(s->Read(s, &byte, 1, &got), 0);
    EXPECT_EQ(got, 0u);
    EXPECT_NE(s->Seek(s, SeekFromStart, 0), 0);
    uint32_t at;
    EXPECT_NE(s->Tell(s, &at), 0);
}

TEST(FileStream, OpenFailuresCarryTheReason) {
    std::string dir = makeDirectory();
    struct Case {
        std::string path;
        int error;
    } cases[] = {{dir + "/nothing-here", ENOENT}, {dir, EISDIR}};
    for (const Case& c : cases) {
        int error = 0;
        EXPECT_EQ(openFileStream(c.path, &error), nullptr) << c.path;
        EXPECT_EQ(error, c.error) << c.path;
    }
}

// A pipe cannot seek: its bytes are held, and streams over the held copy
// read them at any offset, each from a position of its own.
TEST(Input, APipeIsHeldAndReadLikeAFile) {
    std::vector<uint8_t> bytes = counting(200000);  // more than a pipe buffer
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    // A process of its own must write, since a write to a full pipe blocks until openInput drains
    // it.
    pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        close(ends[0]);
        size_t done = 0;
        while (done < bytes.size()) {
            // A write may take only part of the bytes, so the loop goes on from what was accepted.
            ssize_t put = write(ends[1], bytes.data() + done, bytes.size() - done);
            if (put <= 0) _exit(1);
            done += static_cast<size_t>(put);
        }
        // Leaves without exit handlers or flushing the stdio buffers copied from the parent, which
        // would repeat test output.
        _exit(0);
    }
    // The reader sees the end only once every write end is closed, so openInput would wait forever
    // if the parent kept this one.
    close(ends[1]);
    std::string path = "/proc/self/fd/" + std::to_string(ends[0]);
    Input input;
    std::string error;
    ASSERT_TRUE(openInput(path, input, error)) << error;
    close(ends[0]);
    // Waiting comes after the reading; before it, the writer would still be blocked on the full
    // pipe.
    int status = 0;
    waitpid(writer, &status, 0);
    EXPECT_TRUE(input.held);

    int openError = 0;
    FileStream* a = openFileStreamOn(input.fd, path, &openError);
    FileStream* b = openFileStreamOn(input.fd, path, &openError);
    ASSERT_TRUE(a && b);
    HostStream sa = streamHandle(a), sb = streamHandle(b);
    uint8_t tail[128], head[10];
    uint32_t got = 0, at = 0;
    // One stream reads 199872 to 200000 and the other then reads from 0, which fails if they share
    // a position.
    EXPECT_EQ(sa->Seek(sa, SeekFromEnd, -128), 0);
    EXPECT_EQ(sa->Read(sa, tail, sizeof tail, &got), 0);
    EXPECT_EQ(got, sizeof tail);
    EXPECT_EQ(std::vector<uint8_t>(tail, tail + 128), std::vector<uint8_t>(bytes.end() - 128, bytes.end()));
    EXPECT_EQ(sb->Read(sb, head, sizeof head, &got), 0);
    EXPECT_EQ(std::vector<uint8_t>(head, head + 10), std::vector<uint8_t>(bytes.begin(), bytes.begin() + 10));
    EXPECT_EQ(sa->Tell(sa, &at), 0);
    EXPECT_EQ(at, bytes.size()) << "the other stream did not move this one";
    closeFileStream(a);
    closeFileStream(b);
    closeInput(input);
}

TEST(Input, FailuresSayWhy) {
    std::string dir = makeDirectory();
    Input input;
    std::string error;
    EXPECT_FALSE(openInput(dir, input, error));
    EXPECT_EQ(error, "Is a directory");
    // Reuses the same Input and error string, so a failure must replace the old reason and leave
    // no descriptor behind.
    EXPECT_FALSE(openInput(dir + "/nothing-here", input, error));
    EXPECT_EQ(error, "No such file or directory");
    EXPECT_EQ(input.fd, -1);
}

TEST(Memory, BlocksAreRealAndCounted) {
    // Blocks are compared with the count at the start, since the counter covers the whole process.
    uint32_t before = liveMemoryBlocks();
    VwHandle handle = SYSNativeAlloc(20000);
    ASSERT_NE(handle, 0u);
    EXPECT_EQ(liveMemoryBlocks(), before + 1);
    auto* bytes = static_cast<uint8_t*>(SYSNativeLock(handle));
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(bytes) % 8, 0u);
    std::memset(bytes, 0x5A, 20000);
    EXPECT_EQ(SYSNativeLock(handle), bytes) << "a block stays where it is";
    SYSNativeUnlock(handle);
    SYSNativeUnlock(handle);
    SYSNativeFree(handle);
    EXPECT_EQ(liveMemoryBlocks(), before);

    // A block of size 0 still gets a handle other than 0, because 0 means a refused allocation.
    // Locking handle 0 gives null, and freeing it changes nothing.
    VwHandle empty = SYSNativeAlloc(0);
    EXPECT_NE(empty, 0u);
    SYSNativeFree(empty);
    EXPECT_EQ(SYSNativeLock(0), nullptr);
    SYSNativeFree(0);
    EXPECT_EQ(liveMemoryBlocks(), before);
}

TEST(Memory, FailLargeAllocSparesTheInstanceRecord) {
    // The switch outlasts this test unless it is reset, so the checks before the reset are EXPECT:
    // a fatal one would leave later allocations failing.
    setFailLargeAlloc(true);
    EXPECT_EQ(SYSNativeAlloc(16384), 0u);
    VwHandle record = 0;
    {
        // Allocations are let through only while this object lives; the inner braces end that
        // before the next check.
        InstanceAllocScope allocating;
        record = SYSNativeAlloc(sizeof(Id3Proc));
    }
    EXPECT_NE(record, 0u);
    EXPECT_EQ(SYSNativeAlloc(1), 0u) << "after VwAllocProc every block is refused again";
    setFailLargeAlloc(false);
    VwHandle later = SYSNativeAlloc(16384);
    EXPECT_NE(later, 0u);
    SYSNativeFree(later);
    SYSNativeFree(record);
}

// The value takes four bytes, so a size of 3 is refused and 4 is enough. A null size pointer is
// refused too.
TEST(GlobalOption, OnlyTheBufferSizeIsReadable) {
    struct Case {
        uint32_t option;
        uint32_t size;
        bool readable;
    } cases[] = {{CharBufferOption, 16, true},
                 {CharBufferOption, 4, true},
                 {CharBufferOption, 3, false},
                 {111, 16, false},
                 {0, 16, false},
                 {113, 16, false}};
    for (const Case& c : cases) {
        uint8_t value[16];
        // The fill shows whether a refused query wrote into the buffer.
        std::memset(value, 0xEE, sizeof value);
        uint32_t size = c.size;
        EXPECT_EQ(UTGetGlobalOption(c.option, value, &size) == 0, c.readable) << c.option << " " << c.size;
        if (c.readable) {
            uint32_t kilobytes;
            std::memcpy(&kilobytes, value, 4);
            EXPECT_EQ(kilobytes, 2u);
        } else {
            EXPECT_EQ(value[0], 0xEE) << "nothing is written for an option that is not read";
        }
    }
    uint32_t value;
    EXPECT_NE(UTGetGlobalOption(CharBufferOption, &value, nullptr), 0);
}

}  // namespace
