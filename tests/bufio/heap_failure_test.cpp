// A reader whose buffer the heap cannot supply. The buffer is asked for 1 GiB
// through the option; the heap is made to refuse it by the sanitizer's
// allocation limit (ASAN_OPTIONS, set for this test in CMake) or, without the
// sanitizer, by a limit on the address space around the call.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdio>
#include <fstream>
#include <unistd.h>

#include "bufio_support.h"

using bufiotest::patterned;
using bufiotest::setCharBufferKilobytes;
using testhost::FileTable;
using testhost::MemoryStream;

#if defined(__SANITIZE_ADDRESS__)
#define VS_TEST_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VS_TEST_UNDER_ASAN 1
#endif
#endif

namespace {

constexpr uint32_t OneGibibyteInKilobytes = 1024 * 1024;

// Refuses large allocations while it lives.
class HeapRefusesLargeBlocks {
public:
    HeapRefusesLargeBlocks() {
#ifndef VS_TEST_UNDER_ASAN
        getrlimit(RLIMIT_AS, &saved_);
        long pages = 0;
        std::ifstream statm("/proc/self/statm");
        statm >> pages;
        rlimit limit = saved_;
        limit.rlim_cur = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (256u << 20);
        active_ = pages > 0 && setrlimit(RLIMIT_AS, &limit) == 0;
#endif
    }
    ~HeapRefusesLargeBlocks() {
        if (active_) setrlimit(RLIMIT_AS, &saved_);
    }
    bool active() const {
#ifdef VS_TEST_UNDER_ASAN
        return true;
#else
        return active_;
#endif
    }

private:
    rlimit saved_{};
    bool active_ = false;
};

TEST(CharReaderHeap, NoBufferAnswersNoneAndLeavesTheStreamAlone) {
    testhost::services().reset();
    setCharBufferKilobytes(OneGibibyteInKilobytes);
    MemoryStream stream(patterned(10));
    CharReader* reader;
    {
        HeapRefusesLargeBlocks refusing;
        ASSERT_TRUE(refusing.active()) << "cannot limit the heap";
        reader = VwBlockToChar(stream.handle());
    }
    EXPECT_EQ(reader, nullptr);  // the record taken first was given back (the leak check shows it)
    EXPECT_EQ(stream.calls.total(), 0);
    EXPECT_FALSE(stream.closed);

    // Nothing is left over: the next reader works.
    setCharBufferKilobytes(1);
    reader = VwBlockToChar(stream.handle());
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(vxfilbuf(reader), stream.data[0]);
    VwCharToBlock(reader);
}

TEST(CharReaderHeap, CompanionWithoutReaderIsClosedAgain) {
    testhost::services().reset();
    FileTable table;
    table.files["other.mp3"] = patterned(10);
    MemoryStream main(patterned(10), &table);
    MemoryStream::currentTable() = &table;

    setCharBufferKilobytes(1);
    CharReader* reader = VwBlockToChar(main.handle());
    ASSERT_NE(reader, nullptr);

    setCharBufferKilobytes(OneGibibyteInKilobytes);
    CharReader* companion;
    {
        HeapRefusesLargeBlocks refusing;
        ASSERT_TRUE(refusing.active()) << "cannot limit the heap";
        companion = VwCharBlockOpen(reader, "other.mp3", 0);
    }
    EXPECT_EQ(companion, VW_NO_READER);
    ASSERT_EQ(table.made.size(), 1u);
    EXPECT_TRUE(table.made[0]->closed);
    EXPECT_EQ(table.made[0]->calls.close, 1);
    EXPECT_FALSE(main.closed);

    VwCharToBlock(reader);
    MemoryStream::currentTable() = nullptr;
}

}  // namespace
