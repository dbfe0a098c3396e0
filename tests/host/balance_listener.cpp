// Linked into every test program: each test starts with fresh host services
// and must end with every memory block freed and unlocked, no lock error, and
// no output routine call that matched no recorder.
#include <gtest/gtest.h>

#include "recorder.h"
#include "services.h"

namespace {

class BalanceListener : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override {
        testhost::services().reset();
        testhost::strayCalls() = 0;
    }
    // Runs before the result printer, so a failure here belongs to the test.
    void OnTestEnd(const ::testing::TestInfo&) override {
        const auto& s = testhost::services();
        EXPECT_TRUE(s.balanced()) << "host memory after the test: " << s.liveBlocks << " blocks live, "
                                  << s.lockedBlocks << " locked, " << s.lockErrors << " lock errors";
        EXPECT_EQ(testhost::strayCalls(), 0) << "output routine calls with user words of no recorder";
        testhost::services().reset();
    }
};

const bool installed = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new BalanceListener);
    return true;
}();

}  // namespace
