/*
 * Builds an expected trace as strings, one per host call, in the order the calls are chained. Each
 * method reduces to line(), which appends one string, or then(), which copies another object's
 * strings, and returns the same object so that chaining continues. Nothing checks that begins and
 * ends pair up; property() and named() emit both halves themselves.
 */
#include "expected.h"

namespace testhost {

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
    // The unsigned type keeps a byte such as 0xE9 at 233; a signed char would turn negative and
    // widen to a huge code.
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
Out& Out::join() { return sp().ch('/').sp(); }
Out& Out::lb() { return line("PutSpecialChar " + num(SpecialLineBreak)); }
Out& Out::unicode() { return line("SetCharSet " + num(CharSetUnicode)); }
Out& Out::latin() { return line("SetCharSet " + num(CharSetLatin1)); }
Out& Out::section() {
    return line("PutSectionType 9 0 0").latin().line("PutSectionInfo 27 16384 0 0");
}
Out& Out::frameBreak() { return line("PutBreak " + num(BreakFrame) + " 0"); }
Out& Out::endBreak() { return line("PutBreak " + num(BreakEnd) + " 0"); }
Out& Out::failure(uint32_t code) { return line("ReportFailure " + num(code)); }
// `more` must be a different object, since a vector cannot insert a range of its own elements.
Out& Out::then(const Out& more) {
    lines_.insert(lines_.end(), more.lines_.begin(), more.lines_.end());
    return *this;
}
Out& Out::property(int tagId, uint32_t number, const Out& content) { return begin(tagId, number).then(content).end(tagId); }
// Place 3 gives 503 as tag id and number of the property, and as both numbers of the name tag,
// which closes before the value starts.
Out& Out::named(int place, const Out& name, const Out& value) {
    const int number = 500 + place;
    return property(number, uint32_t(number), Out().nameBegin(uint32_t(number)).then(name).nameEnd().then(value));
}
Out& Out::frameBreaks(int count) {
    for (int i = 0; i < count; ++i) frameBreak();
    return *this;
}
Out& Out::trailerSkeleton(int last, bool track) {
    property(last + 1, VwPropertyTitle).property(last + 2, VwPropertyLeadPerformer).property(last + 3, VwPropertyAlbumTitle);
    property(last + 4, VwPropertyYear).property(last + 5, VwPropertyComment);
    if (track) property(last + 6, VwPropertyTrackNumber);
    // Content type takes the next free id: after last = 4 it is 11 with a track number, 10
    // without.
    return property(last + (track ? 7 : 6), VwPropertyContentType);
}
Out& Out::line(const std::string& raw) {
    lines_.push_back(raw);
    return *this;
}

}  // namespace testhost
