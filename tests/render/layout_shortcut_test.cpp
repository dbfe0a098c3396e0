// The interpreter's short way for the commonest layout (an encoding byte,
// then every value under the bracket) against the steps of the same layout,
// run one by one, on the same whole bodies: the calls must be the same.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "frames/kinds.h"
#include "input/body.h"
#include "input/tag_stream.h"
#include "memory_stream.h"
#include "render/interpret.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The routines are plain functions that capture nothing, so they reach the current list through
// this pointer. It is valid only while render runs: a routine called at another time would
// dereference null.
std::vector<std::string>* calls = nullptr;  // where the routines below record

// The prefixes keep the kinds of call apart once they are strings: character 65 is "c65", special
// character 65 "s65" and character set 65 "cs65".
void onChar(uint32_t c, VwUserWord, VwUserWord) { calls->push_back("c" + std::to_string(c)); }
void onSpecial(uint32_t c, VwUserWord, VwUserWord) { calls->push_back("s" + std::to_string(c)); }
void onCharSet(uint32_t c, VwUserWord, VwUserWord) { calls->push_back("cs" + std::to_string(c)); }
// Records the value behind `data` rather than its address, so that two runs can be compared.
void onBegin(uint32_t type, int32_t id, const uint32_t* data, VwUserWord, VwUserWord) {
    calls->push_back("b" + std::to_string(type) + "/" + std::to_string(id) + "/" + std::to_string(*data));
}
void onEnd(uint32_t type, int32_t id, VwUserWord, VwUserWord) {
    calls->push_back("e" + std::to_string(type) + "/" + std::to_string(id));
}

// The calls of one body rendered with `layout`, the body held whole in a run.
std::vector<std::string> render(const Bytes& body, const id3::Layout& layout) {
    std::vector<std::string> out;
    calls = &out;
    auto proc = std::make_unique<Id3Proc>();
    uint32_t word = 0;
    VwLocalUp(0, &word, proc.get());
    VwSetSoRtn(RoutinePutChar, reinterpret_cast<VwRoutine>(&onChar), proc.get());
    VwSetSoRtn(RoutinePutSpecialChar, reinterpret_cast<VwRoutine>(&onSpecial), proc.get());
    VwSetSoRtn(RoutineSetCharSet, reinterpret_cast<VwRoutine>(&onCharSet), proc.get());
    VwSetSoRtn(RoutineBeginTag, reinterpret_cast<VwRoutine>(&onBegin), proc.get());
    VwSetSoRtn(RoutineEndTag, reinterpret_cast<VwRoutine>(&onEnd), proc.get());
    testhost::MemoryStream stream(body);
    {
        // The stream reader, the property and the body reader are destroyed at the end of this
        // block, while `calls` still points at `out` and both `proc` and `stream` are alive.
        // Whatever their destructors send is therefore recorded too.
        id3::TagStream in(stream.handle(), proc.get(), id3::TagStream::Open);
        in.readFileStart();
        in.startAt(0);
        const id3::PropertyTag property(proc.get(), 1, VwPropertyTitle);
        id3::BodyReader reader(in, uint32_t(body.size()), proc.get());
        EXPECT_TRUE(reader.whole());
        runLayout(layout, reader, id3::FrameContext{false, 0, 3}, property, proc.get());
    }
    calls = nullptr;
    return out;
}

// `text` is this function's own copy, so the insertion leaves the caller's bytes alone: with(2,
// {0, 'H'}) gives {2, 0, 'H'}.
Bytes with(uint8_t encoding, Bytes text) {
    text.insert(text.begin(), encoding);
    return text;
}

TEST(LayoutShortcut, SendsWhatTheStepsSend) {
    // The bodies include no bytes at all, an encoding byte alone, runs of terminators, a surrogate
    // pair (3D D8 00 DE), 16-bit text with an odd last byte, and UTF-8 cut off after E2 82.
    const Bytes cases[] = {
        {},
        {0},
        {1},
        {3},
        with(0, {'A', 'b', 0, 'C', 0, 0, 'd'}),
        with(0, {'a', '\n', 'b', 0xE9}),
        with(1, {0xFF, 0xFE, 'A', 0, 'B', 0, 0, 0, 0xFE, 0xFF, 0, 'C'}),
        with(1, {'x', 0, 'y', 0}),
        with(1, {0xFF, 0xFE, 0x3D, 0xD8, 0x00, 0xDE, 0x0A, 0x00, 'z'}),
        with(2, {0, 'H', 0, 'i', 0, 0, 0, 0, 0, 'J'}),
        with(3, {'a', 0xC3, 0xA9, 0, 0xEF, 0xBB, 0xBF, 'b', '\n', 0xF0, 0x9F, 0x98, 0x80, 0xE2, 0x82}),
        with(4, {0, 'q', 0, 0, 0}),
        with(0xFF, {'r', 0, 0, 0, 's'}),
    };
    const id3::Layout shortcut = id3::layoutOf(id3::layouts::kText);
    // Stops the test if the flag is off, since both layouts would then be equal and the comparison
    // below would prove nothing.
    ASSERT_TRUE(shortcut.encodedValues);
    id3::Layout stepped = shortcut;
    // The copy differs in this flag alone, so a difference between the traces comes from the path
    // taken and not from the steps.
    stepped.encodedValues = false;
    for (const Bytes& body : cases) {
        SCOPED_TRACE(::testing::PrintToString(body));
        const std::vector<std::string> expected = render(body, stepped);
        EXPECT_EQ(render(body, shortcut), expected);
    }
}

TEST(LayoutShortcut, TakesExactlyTheLayoutsOfThatShape) {
    using namespace id3::layouts;
    EXPECT_TRUE(id3::layoutOf(kText).encodedValues);
    EXPECT_FALSE(id3::layoutOf(kUserText).encodedValues);  // a name before the values
    EXPECT_FALSE(id3::layoutOf(kComment).encodedValues);
    EXPECT_FALSE(id3::layoutOf(kNamedText).encodedValues);
    EXPECT_FALSE(id3::layoutOf(kPeopleList).encodedValues);
}

}  // namespace
