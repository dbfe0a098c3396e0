// Every kept finding of fuzz_protocol runs through the fuzz target's own check.
#include <gtest/gtest.h>

#include "protocol_check.h"
#include "replay.h"

namespace {

TEST(ReplayProtocol, EveryKeptInputPasses) {
    const auto inputs = robustness::keptInputs("protocol");
    for (const auto& input : inputs) {
        // The prefix is looked for at position 0 only, so a kept file with that text later in its
        // name still runs.
        ASSERT_EQ(input.name.rfind("unreadable: ", 0), std::string::npos) << input.name;
        std::vector<std::string> violations =
            robustness::checkProtocolInput(input.bytes.data(), input.bytes.size(), robustness::fuzzWorkBound());
        std::string text;
        for (const auto& v : violations) text += v + "\n";
        EXPECT_TRUE(violations.empty()) << "regressions/protocol/" << input.name << ":\n" << text;
    }
    // Reached after the loop, so the test is skipped only when nothing was replayed, which
    // includes a directory that cannot be opened.
    if (inputs.empty()) GTEST_SKIP() << "no kept inputs under " << VS_REGRESSIONS_DIR << "/protocol";
}

}  // namespace
