/*
 * Turns short case descriptions into tag files, runs them through a host session and compares the
 * recorded calls with an expected `Out`. checkFrames wraps one body in a single-frame file and
 * also checks the memory asked of the host; checkFiles takes finished files and runs each twice,
 * the second time with stops. Allocation records live in the shared services(), so they must be
 * reset before a run whose blocks are to be counted. The checks are non-fatal and carry a label,
 * so one failing case does not hide the next.
 */
#include "internals.h"
#include "render_support.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace rendertest {

using namespace testhost;

Out prop(uint32_t number, const Out& content) { return Out().property(1, number, content); }

Out sessionOf(const Out& frameOutput) { return Out().section().then(frameOutput).frameBreak().endBreak(); }

void expectTrace(const std::vector<std::string>& actual, const Out& expected, const std::string& label) {
    const auto& want = expected.lines();
    if (actual == want) return;
    // Ends at the first difference, or at the shorter length when one trace is a prefix of the
    // other. With 2 calls made of 5 expected, `at` is 2 and only the expected excerpt has a marked
    // line.
    size_t at = 0;
    while (at < actual.size() && at < want.size() && actual[at] == want[at]) ++at;
    auto excerpt = [at](const std::vector<std::string>& lines) {
        std::string text;
        size_t from = at >= 3 ? at - 3 : 0;
        for (size_t i = from; i < std::min(lines.size(), at + 4); ++i)
            text += (i == at ? "  > " : "    ") + std::to_string(i) + ": " + lines[i] + "\n";
        return text.empty() ? std::string("    (nothing)\n") : text;
    };
    ADD_FAILURE() << label << ": the calls differ from call " << at << " (" << actual.size() << " calls made, "
                  << want.size() << " expected)\n  made:\n"
                  << excerpt(actual) << "  expected:\n"
                  << excerpt(want);
}

Bytes singleFrameFile(int version, const std::string& id, const Bytes& body) { return tag(version, frame(id, body)); }

SessionResult runFile(const Bytes& file, const std::string& label) {
    SessionResult run = runSession(file);
    EXPECT_EQ(run.openStatus, 0) << label;
    EXPECT_EQ(run.endBreaks, 1) << label;
    EXPECT_EQ(run.userWordErrors, 0) << label;
    EXPECT_TRUE(services().balanced()) << label << ": host memory left live or locked";
    return run;
}

// Skips the first recorded size, which belongs to the instance record. The empty check keeps
// begin() + 1 from passing the end.
std::vector<uint32_t> bodyBlocks() {
    const auto& sizes = services().allocSizes;
    if (sizes.empty()) return {};
    return std::vector<uint32_t>(sizes.begin() + 1, sizes.end());
}

void checkFrames(const std::vector<FrameCase>& cases) {
    for (const FrameCase& c : cases) {
        const std::string label = c.name + " (" + c.id + ", version " + std::to_string(c.version) + ")";
        // Must come before the run: bodyBlocks drops just one leading entry, so sizes left from an
        // earlier case would count as body blocks.
        services().reset();
        SessionResult run = runFile(singleFrameFile(c.version, c.id, c.body), label);
        expectTrace(run.trace(), sessionOf(c.frameOutput), label);
        // A body up to the threshold costs no host memory; a longer one one
        // block of its own length, except the seek frame's, which never takes one.
        expectBlocksOfBody(c.body.size(), label);
    }
}

void checkFiles(const std::vector<FileCase>& cases, const SessionOptions& options) {
    for (const FileCase& c : cases) {
        // Unlike sessionOf, this adds no frame break, so `c.frames` must hold its own.
        const Out expected = Out().section().then(c.frames).endBreak();
        SessionResult run = runSession(c.file, options);
        EXPECT_EQ(run.openStatus, 0) << c.name;
        EXPECT_EQ(run.endBreaks, 1) << c.name;
        EXPECT_EQ(run.userWordErrors, 0) << c.name;
        EXPECT_TRUE(services().balanced()) << c.name << ": host memory left live or locked";
        expectTrace(run.trace(), expected, c.name);
        // A copy, so the caller's other options apply to the stopped run as well.
        SessionOptions stopping = options;
        stopping.breaks.every = 1;
        stopping.resumeFresh = true;
        SessionResult resumed = runSession(c.file, stopping);
        EXPECT_EQ(resumed.reopenFailures, 0) << c.name;
        expectTrace(resumed.trace(), expected, c.name + ", stopped after every frame");
    }
}

Bytes str(const std::string& text) { return Bytes(text.begin(), text.end()); }
Bytes cstr(const std::string& text) { return str(text) + Bytes{0}; }

// High byte first: 'A' (0x0041) becomes 00 41, where le16 writes FF FE 41 00.
Bytes rawBe16(const std::u16string& text) {
    Bytes out;
    for (char16_t u : text) {
        out.push_back(uint8_t(u >> 8));
        out.push_back(uint8_t(u));
    }
    return out;
}
Bytes le16(const std::u16string& text) {
    Bytes out{0xFF, 0xFE};
    for (char16_t u : text) {
        out.push_back(uint8_t(u));
        out.push_back(uint8_t(u >> 8));
    }
    return out;
}
Bytes be16(const std::u16string& text) { return Bytes{0xFE, 0xFF} + rawBe16(text); }
Bytes le16z(const std::u16string& text) { return le16(text) + Bytes{0, 0}; }
Bytes be16z(const std::u16string& text) { return be16(text) + Bytes{0, 0}; }

// Surrogates are not combined: a character above U+FFFF gives two ch calls, one for each half.
Out unitsOf(const std::u16string& text) {
    Out out;
    for (char16_t u : text) {
        if (u == 0x000A)
            out.lb();
        else
            out.ch(u);
    }
    return out;
}

void expectBlocksOfBody(size_t bodySize, const std::string& label) {
    const std::vector<uint32_t> blocks = bodyBlocks();
    // A body of exactly the threshold still counts as fitting. Above it, zero blocks also pass.
    if (bodySize <= LargeFrameThreshold) {
        EXPECT_TRUE(blocks.empty()) << label << ": a body in workBuffer takes no block";
    } else {
        EXPECT_LE(blocks.size(), 1u) << label;
        for (uint32_t size : blocks) EXPECT_EQ(size, bodySize) << label << ": a block holds the whole body";
    }
}

Bytes pattern(size_t count, unsigned period, unsigned offset) {
    Bytes out(count);
    // With period 251 and offset 250 the bytes run 250, 0, 1. `period` must not be 0, and above
    // 256 the cast would fold different values together.
    for (size_t i = 0; i < count; ++i) out[i] = uint8_t((i + offset) % period);
    return out;
}

}  // namespace rendertest
