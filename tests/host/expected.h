// The expected output of a session, written the way the host sees it:
//   Out().section().property(1, VwPropertyTitle, Out().chars("Song")).frameBreak().endBreak()
// Shared by every test that compares recorded calls with what they should be.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "recorder.h"
#include "tag_builder.h"

namespace testhost {

// The tests write their files with the shared tag builder.
using namespace tagbuilder;

// Trace lines in the order the host receives them.
class Out {
public:
    Out() = default;

    Out& begin(int tagId, uint32_t number);
    Out& end(int tagId);
    // The name tag a user-defined property nests inside itself.
    Out& nameBegin(uint32_t number);
    Out& nameEnd();
    Out& ch(uint32_t code);               // one PutChar
    Out& chars(const std::string& text);  // one PutChar per byte, as unsigned values
    Out& bytes(const Bytes& values);
    Out& bytes(std::initializer_list<uint32_t> values);
    Out& units(std::initializer_list<uint32_t> values) { return bytes(values); }
    Out& sp(int count = 1);
    Out& join();  // between two values of one field: space, slash, space
    Out& lb();  // PutSpecialChar with the line break
    Out& unicode();
    Out& latin();
    Out& section();  // what section start sends
    Out& frameBreak();
    Out& endBreak();
    Out& failure(uint32_t code);
    Out& then(const Out& more);
    // A property opened and closed around `content`.
    Out& property(int tagId, uint32_t number, const Out& content);
    Out& property(int tagId, uint32_t number) { return property(tagId, number, Out()); }
    // A property numbered by the frame's place (500 + place as tag id and
    // number), its name tag holding `name`, then `value`: a user-defined
    // frame, or a frame with no number of its own named by its id.
    Out& named(int place, const Out& name, const Out& value);
    Out& named(int place, const std::string& id, const Out& value) { return named(place, Out().chars(id), value); }
    // An empty property and the frame break after it (skeletons leave out
    // what a property holds).
    Out& frame(int tagId, uint32_t number) { return property(tagId, number).frameBreak(); }
    Out& frameBreaks(int count);
    // The skeleton of the trailer's properties, numbered on from the tag id
    // of the last frame before them.
    Out& trailerSkeleton(int last, bool track);
    // A trace line written out in full.
    Out& line(const std::string& raw);

    const std::vector<std::string>& lines() const { return lines_; }
    size_t size() const { return lines_.size(); }
    std::string text() const { return joined(lines_); }

private:
    std::vector<std::string> lines_;
};

}  // namespace testhost
