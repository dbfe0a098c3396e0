// Every kept finding of fuzz_charreader runs through the fuzz target's own check.
#include <gtest/gtest.h>

#include "charreader_check.h"
#include "replay.h"

namespace {

TEST(ReplayCharReader, EveryKeptInputPasses) {
    const auto inputs = robustness::keptInputs("charreader");
    for (const auto& input : inputs) {
        // Stops the whole test at an unreadable file, whose bytes would otherwise be checked as an
        // ordinary input. A failed check below only records its violations, and the next input
        // still runs.
        ASSERT_EQ(input.name.rfind("unreadable: ", 0), std::string::npos) << input.name;
        std::vector<std::string> violations = robustness::checkCharReaderInput(input.bytes.data(), input.bytes.size());
        std::string text;
        for (const auto& v : violations) text += v + "\n";
        EXPECT_TRUE(violations.empty()) << "regressions/charreader/" << input.name << ":\n" << text;
    }
    // A missing directory also gives an empty list and ends here.
    if (inputs.empty()) GTEST_SKIP() << "no kept inputs under " << VS_REGRESSIONS_DIR << "/charreader";
}

}  // namespace
