// Field marks: a host that asks gets a mark just before each separator of
// fields and of values, and exactly the characters it gets without asking.
#include <gtest/gtest.h>

#include <cstdio>

#include "loader.h"
#include "services.h"

using namespace testhost;

namespace {

// The answer sits in services().options, which outlives a single run, so the old one is erased
// first. askForMarks(false) therefore leaves no answer at all, and a test that asked must call it
// again before it ends. The value counts only when ask is true.
void askForMarks(bool ask, uint32_t value = FieldMarksAsked) {
    auto& options = services().options;
    options.erase(FieldMarksOption);
    if (ask) {
        // The answer is stored as the four bytes of value in the machine's own byte order, so its
        // size is always 4. The test of a wrong size has to write the option by hand.
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&value);
        options[FieldMarksOption] = std::vector<uint8_t>(bytes, bytes + sizeof value);
    }
}

// PutSpecialChar carries other codes as well, so the routine alone does not make a mark. A special
// character that is neither mark stays in the list and has to match in the comparison with a run
// without marks.
bool isMark(const Call& c) {
    return c.routine == RoutinePutSpecialChar && (c.args[0] == SpecialFieldMark || c.args[0] == SpecialValueMark);
}

// Takes its own copy, so the run's recorded calls stay whole for the trace comparison that
// follows. remove_if keeps the order of the calls that remain.
std::vector<Call> withoutMarks(std::vector<Call> calls) {
    calls.erase(std::remove_if(calls.begin(), calls.end(), isMark), calls.end());
    return calls;
}

// Each property's characters as text: "|" a field mark, "^" a value mark,
// "[...]" the name tag, "{N}" a character that is not printable ASCII; loose
// characters outside properties as a line of their own.
std::vector<std::string> marked(const std::vector<Call>& calls) {
    std::vector<std::string> out;
    std::string current;
    bool inProperty = false;
    for (const Call& c : calls) {
        switch (c.routine) {
            case RoutineBeginTag:
                // A property's text must not start with loose characters sent before it, so those
                // are closed off as an entry of their own first. Other tag types only put a
                // bracket into the current text.
                if (c.args[0] == TagTypeProperty) {
                    if (!current.empty()) out.push_back(current);
                    current.clear();
                    inProperty = true;
                } else {
                    current += '[';
                }
                break;
            case RoutineEndTag:
                if (c.args[0] == TagTypeProperty) {
                    // Pushed even when the text is empty, so a property without characters shows
                    // as "" in the result. Loose text, by contrast, is listed only when there is
                    // some.
                    out.push_back(current);
                    current.clear();
                    inProperty = false;
                } else {
                    current += ']';
                }
                break;
            case RoutinePutChar:
                // The two signs that stand for marks are written as numbers when they come as
                // plain characters: a "|" in the data shows as {124} and a "^" as {94}. A real
                // mark cannot be mistaken for either.
                if (c.args[0] >= 0x20 && c.args[0] < 0x7F && c.args[0] != '|' && c.args[0] != '^')
                    current += char(c.args[0]);
                else
                    current += "{" + std::to_string(c.args[0]) + "}";
                break;
            case RoutinePutSpecialChar:
                // Any special character other than the two marks shows as a backslash and an n, so
                // an unexpected one makes the comparison fail instead of vanishing.
                current += c.args[0] == SpecialFieldMark ? "|" : c.args[0] == SpecialValueMark ? "^" : "\\n";
                break;
            case RoutinePutBreak:
                // Outside properties a break is what separates one loose line from the next.
                // Inside a property it is ignored, because EndTag closes that text.
                if (!inProperty && !current.empty()) out.push_back(current), current.clear();
                break;
            default: break;
        }
    }
    // Loose text with no break or property after it would be lost without this last push.
    if (!current.empty()) out.push_back(current);
    return out;
}

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
Bytes s(const std::string& text) { return Bytes(text.begin(), text.end()); }
Bytes z(const std::string& text) { return cat({s(text), {0}}); }
Bytes u16z(const std::u32string& text) { return encode(Utf16, text); }

// The expected strings are in the notation of marked(), one for each property or loose line, in
// the order they are sent.
struct MarkCase {
    std::string name;
    Bytes file;
    std::vector<std::string> properties;
};

std::vector<MarkCase> markCases() {
    // The title frame is serialised with version 3 headers because it is embedded in the chapter
    // of a version 3 tag. Its zero byte splits the title into two values, and the " / " inside the
    // first value is plain text.
    const Bytes chapterTitle = frame("TIT2", cat({{0}, z("Intro / Part"), s("Two")})).serialise(3);
    const Bytes chapter = cat({z("ch1"), be32(1000), be32(2000), be32(0xFFFFFFFF), be32(0xFFFFFFFF), chapterTitle});
    // A value's own " / " has no mark, only the one put between values: "A / B", "C D", "" and "E"
    // give "A / B^ / C D^ / E", the empty value adding neither mark nor separator. An empty
    // comment description still has its field separator, hence "| t". Numbers in a chapter go out
    // byte by byte: 1000 is 00 00 03 E8, shown as {0}{0}{3}{232}.
    return {
        {"values, one holding \" / \", an empty one between",
         tag(4, frame("TPE1", cat({{3}, z("A / B"), z("C D"), z(""), s("E")}))), {"A / B^ / C D^ / E"}},
        {"a single value holding \" / \"", tag(3, text("TIT2", "Penny Lane / Strawberry Fields Forever")),
         {"Penny Lane / Strawberry Fields Forever"}},
        {"comment descriptions: several words, only spaces, empty, one word",
         tag(3, frame("COMM", cat({{0}, s("eng"), z("ID3v1 Comment"), s("x / y")})),
             frame("COMM", cat({{0}, s("eng"), z("   "), s(" t")})), frame("COMM", cat({{0}, s("eng"), z(""), s("t")})),
             frame("USLT", cat({{1}, s("eng"), u16z(U"Lyrics"), encode(Utf16, U"la la", false)}))),
         {"ID3v1 Comment| x / y", "   |  t", "| t", "Lyrics| la la"}},
        {"user-defined text: the name apart, values with spaces",
         tag(3, frame("TXXX", cat({{0}, z("my name"), z("v 1"), s("v / 2")}))), {"[my name]v 1^ / v / 2"}},
        {"picture fields", tag(3, frame("APIC", cat({{0}, z("image/png"), {3}, z("cover art"), s("PNGDATA")}))),
         {"image/png| {3}| cover art"}},
        {"chapter with a title of two values", tag(3, frame("CHAP", chapter)),
         {"[CHAP]ch1| {0}{0}{3}{232}| {0}{0}{7}{208}| {255}{255}{255}{255}| {255}{255}{255}{255}| Intro / Part^ / "
          "Two"}},
        {"table of contents", tag(3, frame("CTOC", cat({z("toc"), {3, 2}, z("ch1"), z("ch2")}))),
         {"[CTOC]toc| {3}| {2}| ch1| ch2"}},
        {"people list, outside any property",
         tag(3, frame("IPLS", cat({{0}, z("producer"), z("Ann Lee"), z("mixer"), z("Bo")}))),
         {"producer| Ann Lee| mixer| Bo| "}},
        {"people in a text frame", tag(4, frame("TIPL", cat({{0}, z("producer"), z("Ann Lee")}))),
         {"producer^ / Ann Lee"}},
        {"synchronised lyrics", tag(3, frame("SYLT", cat({{0}, s("eng"), {2, 1}, z("my song"), z("Hel"), be32(10),
                                                          z("lo"), be32(20)}))),
         {"my song| Hello"}},
        {"stored numbers in groups", tag(3, frame("EQUA", {16, 0x80, 1, 2, 3})),
         {"{16}| {128}| {0}| {1}| {0}| {2}| {3}| "}},
        {"a trailer's fields",
         v1({"T", "A", "B", "1999", "C", 4, 2}), {"T", "A", "B", "1999", "C", "4", "2"}},
    };
}

}  // namespace

// Each mark stands exactly where the layout puts a separator, and nowhere else.
TEST(FieldMarks, StandBeforeEachSeparatorOfFieldsAndValues) {
    for (const MarkCase& c : markCases()) {
        SCOPED_TRACE(c.name);
        askForMarks(true);
        SessionResult run = runSession(c.file);
        // Withdrawn before the comparison, so the next case and the other tests start without an
        // answer.
        askForMarks(false);
        EXPECT_EQ(marked(run.calls), c.properties);
    }
}

// The characters with the marks removed are those without them, and a stop
// after every frame, resumed in a fresh instance, marks the same.
TEST(FieldMarks, AddNothingButMarksAndFollowResume) {
    std::vector<std::pair<std::string, Bytes>> files;
    for (const MarkCase& c : markCases()) files.emplace_back(c.name, c.file);
    for (const std::string& path : corpusFiles()) files.emplace_back(path, corpusFile(path));
    // An empty corpus is only noted on stderr; the test then still runs over the built cases.
    if (corpusFiles().empty()) std::fprintf(stderr, "note: no corpus at %s; built files only\n", VS_CORPUS_DIR);
    SessionOptions stopped;
    stopped.breaks.every = 1;
    stopped.resumeFresh = true;
    for (const auto& [name, file] : files) {
        SCOPED_TRACE(name);
        askForMarks(false);
        const SessionResult plain = runSession(file);
        askForMarks(true);
        const SessionResult marks = runSession(file);
        const SessionResult marksStopped = runSession(file, stopped);
        askForMarks(false);
        // Removing the marks has to leave the very same trace, so asking may neither drop, add nor
        // reorder another call.
        EXPECT_EQ(traceOf(withoutMarks(marks.calls)), plain.trace());
        EXPECT_EQ(traceOf(marksStopped.calls), marks.trace());
    }
}

// Only the exact answer turns marks on: another value, another size, or no
// answer leaves the calls as they are.
TEST(FieldMarks, OnlyTheExactAnswerAsks) {
    // The comment has a description and a text, so there is one field separator where a mark would
    // show if a wrong answer were accepted.
    const Bytes file = tag(3, frame("COMM", cat({{0}, s("eng"), z("a b"), s("c")})));
    askForMarks(false);
    const SessionResult plain = runSession(file);
    // Two of the values are near misses: one is a single step above the right answer, the other
    // differs from it only in the top bit.
    for (uint32_t value : {0u, 1u, FieldMarksAsked + 1, FieldMarksAsked ^ 0x80000000u}) {
        askForMarks(true, value);
        EXPECT_EQ(runSession(file).trace(), plain.trace()) << value;
    }
    services().options[FieldMarksOption] = {0x4B, 0x52, 0x41};  // three bytes of it
    EXPECT_EQ(runSession(file).trace(), plain.trace());
    askForMarks(false);
}
