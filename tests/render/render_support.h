// Shared pieces of the renderer tests: the expected output written the way
// the host sees it, sessions over one small tag, and a comparison that points
// at the first call that differs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "expected.h"
#include "loader.h"

namespace rendertest {

using testhost::Bytes;

using testhost::Out;

// The content of one property with tag id 1, the first rendered frame of a file.
Out prop(uint32_t number, const Out& content);
// A whole session over a file whose one frame gives `frameOutput`.
Out sessionOf(const Out& frameOutput);

// Compares two traces; on a difference reports the first differing line with
// a few lines of context, under `label`.
void expectTrace(const std::vector<std::string>& actual, const Out& expected, const std::string& label);

// The file of a single tag holding one frame.
Bytes singleFrameFile(int version, const std::string& id, const Bytes& body);

// Runs a file, checks that the session ended once and cleanly, and answers its result.
testhost::SessionResult runFile(const Bytes& file, const std::string& label);

// The sizes asked of the host for frame bodies: every allocation after the
// instance record's.
std::vector<uint32_t> bodyBlocks();

// A body of this size took at most one host block, of its whole size, and
// none when it fits in workBuffer: a block is taken only where the layout
// reaches past workBuffer.
void expectBlocksOfBody(size_t bodySize, const std::string& label);

// One frame in a tag of `version`: the whole session is compared with
// `frameOutput` (the property and what it holds, or loose characters), and
// the host blocks taken with what the body's length calls for.
struct FrameCase {
    std::string name;
    int version;
    std::string id;
    Bytes body;
    Out frameOutput;
};
void checkFrames(const std::vector<FrameCase>& cases);

// A whole file and everything a host sees of it between section start and
// the end break. Each case is read one-shot, then stopped after every frame
// and resumed each time in a fresh instance, which must change nothing.
struct FileCase {
    std::string name;
    Bytes file;
    Out frames;
};
void checkFiles(const std::vector<FileCase>& cases, const testhost::SessionOptions& options = {});

// Byte helpers for fixtures.
Bytes str(const std::string& text);      // the bytes of text, no terminator
Bytes cstr(const std::string& text);     // text and its 0 terminator
Bytes le16(const std::u16string& text);  // FF FE mark, little-endian units, no terminator
Bytes be16(const std::u16string& text);  // FE FF mark, big-endian units, no terminator
Bytes le16z(const std::u16string& text); // the same with a zero unit
Bytes be16z(const std::u16string& text);
Bytes rawBe16(const std::u16string& text);  // big-endian units, no mark, no terminator
// The units of text, as PutChar values (line feeds as line breaks).
Out unitsOf(const std::u16string& text);
// `count` bytes counting up from `offset` modulo `period`: a body whose
// every position is told apart from its neighbours.
Bytes pattern(size_t count, unsigned period = 251, unsigned offset = 0);

}  // namespace rendertest
