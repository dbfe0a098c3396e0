// Real tagged files: whatever their frames hold, every property the
// renderers send is well formed. Skipped when the shared corpus is absent.
#include <gtest/gtest.h>

#include "render_support.h"

using namespace testhost;
using namespace rendertest;

namespace {

// What must hold of any output: properties open and close in pairs with one
// tag id, a name tag sits inside its property and closes with -1, the 16-bit
// bracket opens and closes inside one frame, single-byte characters stay
// below 256 outside it, and every frame's output ends under Latin-1.
std::string firstFault(const std::vector<Call>& calls) {
    int openProperty = INT32_MIN;  // none
    bool inName = false, wide = false;
    for (size_t i = 0; i < calls.size(); ++i) {
        const Call& c = calls[i];
        const std::string at = "call " + std::to_string(i) + " (" + c.line() + "): ";
        switch (c.routine) {
            case RoutineBeginTag:
                if (wide) return at + "a tag opened inside the 16-bit bracket";
                if (c.args[0] == TagTypeProperty) {
                    if (openProperty != INT32_MIN) return at + "a property opened inside another";
                    openProperty = int32_t(c.args[1]);
                } else if (c.args[0] == TagTypePropertyName) {
                    if (openProperty == INT32_MIN || inName) return at + "a name tag outside its property";
                    inName = true;
                }
                break;
            case RoutineEndTag:
                if (wide) return at + "a tag closed inside the 16-bit bracket";
                if (c.args[0] == TagTypePropertyName) {
                    if (!inName || int32_t(c.args[1]) != -1) return at + "a name tag closed without being open";
                    inName = false;
                } else {
                    if (openProperty == INT32_MIN || int32_t(c.args[1]) != openProperty || inName)
                        return at + "a property closed that was not open";
                    openProperty = INT32_MIN;
                }
                break;
            case RoutineSetCharSet:
                if (c.args[0] == CharSetUnicode) {
                    if (wide) return at + "the 16-bit bracket opened twice";
                    wide = true;
                } else if (c.args[0] == CharSetLatin1) {
                    wide = false;
                }
                break;
            case RoutinePutChar:
                if (c.args[0] > 0xFFFF || (!wide && c.args[0] > 0xFF)) return at + "a character out of range";
                break;
            case RoutinePutBreak:
                if (wide || openProperty != INT32_MIN) return at + "a break inside a property or a bracket";
                break;
            default: break;
        }
    }
    return "";
}

TEST(CorpusFiles, EveryPropertyIsWellFormed) {
    const std::vector<std::string> files = corpusFiles();
    if (files.empty()) GTEST_SKIP() << "no shared corpus at " << VS_CORPUS_DIR;
    int opened = 0;
    for (const std::string& name : files) {
        services().reset();
        SessionResult run = runSession(corpusFile(name));
        if (run.openStatus != 0) continue;
        ++opened;
        EXPECT_EQ(run.endBreaks, 1) << name;
        EXPECT_TRUE(services().balanced()) << name << ": host memory left live or locked";
        EXPECT_EQ(firstFault(run.calls), "") << name;
    }
    EXPECT_GT(opened, 0);
}

}  // namespace
