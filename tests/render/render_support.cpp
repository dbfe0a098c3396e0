#include "internals.h"
#include "render_support.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace rendertest {

using namespace testhost;

namespace {
std::string num(uint32_t v) { return std::to_string(v); }
const std::string kProperty = num(TagTypeProperty);
const std::string kName = num(TagTypePropertyName);
}  // namespace

Out& Out::begin(int tagId, uint32_t number) {
    return line("BeginTag " + kProperty + " " + std::to_string(tagId) + " " + num(number));
}
Out& Out::end(int tagId) { return line("EndTag " + kProperty + " " + std::to_string(tagId)); }
Out& Out::nameBegin(uint32_t number) { return line("BeginTag " + kName + " " + num(number) + " " + num(number)); }
Out& Out::nameEnd() { return line("EndTag " + kName + " -1"); }
Out& Out::ch(uint32_t code) { return line("PutChar " + num(code)); }
Out& Out::chars(const std::string& text) {
    for (unsigned char c : text) ch(c);
    return *this;
}
Out& Out::bytes(const Bytes& values) {
    for (uint8_t v : values) ch(v);
    return *this;
}
Out& Out::bytes(std::initializer_list<uint32_t> values) {
    for (uint32_t v : values) ch(v);
    return *this;
}
Out& Out::sp(int count) {
    for (int i = 0; i < count; ++i) ch(32);
    return *this;
}
Out& Out::lb() { return line("PutSpecialChar " + num(SpecialLineBreak)); }
Out& Out::unicode() { return line("SetCharSet " + num(CharSetUnicode)); }
Out& Out::latin() { return line("SetCharSet " + num(CharSetLatin1)); }
Out& Out::section() {
    return line("PutSectionType 9 0 0").latin().line("PutSectionInfo 27 16384 0 0");
}
Out& Out::frameBreak() { return line("PutBreak " + num(BreakFrame) + " 0"); }
Out& Out::endBreak() { return line("PutBreak " + num(BreakEnd) + " 0"); }
Out& Out::failure(uint32_t code) { return line("ReportFailure " + num(code)); }
Out& Out::then(const Out& more) {
    lines_.insert(lines_.end(), more.lines_.begin(), more.lines_.end());
    return *this;
}
Out& Out::property(int tagId, uint32_t number, const Out& content) { return begin(tagId, number).then(content).end(tagId); }
Out& Out::line(const std::string& raw) {
    lines_.push_back(raw);
    return *this;
}

Out prop(uint32_t number, const Out& content) { return Out().property(1, number, content); }

Out sessionOf(const Out& frameOutput) { return Out().section().then(frameOutput).frameBreak().endBreak(); }

void expectTrace(const std::vector<std::string>& actual, const Out& expected, const std::string& label) {
    const auto& want = expected.lines();
    if (actual == want) return;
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

std::vector<uint32_t> bodyBlocks() {
    const auto& sizes = services().allocSizes;
    if (sizes.empty()) return {};
    return std::vector<uint32_t>(sizes.begin() + 1, sizes.end());
}

void checkFrames(const std::vector<FrameCase>& cases) {
    for (const FrameCase& c : cases) {
        const std::string label = c.name + " (" + c.id + ", version " + std::to_string(c.version) + ")";
        services().reset();
        SessionResult run = runFile(singleFrameFile(c.version, c.id, c.body), label);
        expectTrace(run.trace(), sessionOf(c.frameOutput), label);
        // A body up to the threshold costs no host memory; a longer one one
        // block of its own length, except the seek frame's, which never takes one.
        std::vector<uint32_t> blocks;
        if (c.body.size() > LargeFrameThreshold && c.id != "SEEK") blocks.push_back(uint32_t(c.body.size()));
        EXPECT_EQ(bodyBlocks(), blocks) << label << ": host blocks taken";
    }
}

Bytes str(const std::string& text) { return Bytes(text.begin(), text.end()); }
Bytes cstr(const std::string& text) { return str(text) + Bytes{0}; }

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

Bytes pattern(size_t count, unsigned period, unsigned offset) {
    Bytes out(count);
    for (size_t i = 0; i < count; ++i) out[i] = uint8_t((i + offset) % period);
    return out;
}

}  // namespace rendertest
