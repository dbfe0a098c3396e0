// The invariant checker itself: every rule fires on a call sequence that
// breaks it and stays quiet on the well-formed ones, and the work bound and
// the tag chain it rests on are computed as documented.
#include <gtest/gtest.h>

#include "invariants.h"

using namespace testhost;

namespace {

// Fills args from the front and counts them in argCount. Nothing here checks the capacity of args,
// so a list must not be longer than that array.
Call c(uint16_t routine, std::initializer_list<uint32_t> args) {
    Call call;
    call.routine = routine;
    for (uint32_t a : args) call.args[call.argCount++] = a;
    return call;
}
// The arguments are tag type, id and property number. The checker pairs a begin with its end by
// id, and the number is judged separately: 118 passes in the cases below, while 7 is reported as
// no property number.
Call begin(int32_t id, uint32_t number) { return c(RoutineBeginTag, {TagTypeProperty, uint32_t(id), number}); }
Call end(int32_t id) { return c(RoutineEndTag, {TagTypeProperty, uint32_t(id)}); }
Call beginName(int32_t id) { return c(RoutineBeginTag, {TagTypePropertyName, uint32_t(id), uint32_t(id)}); }
// A name is closed with id -1, not with the id it was opened with. A name closed with its own id
// is one of the broken sequences below.
Call endName() { return c(RoutineEndTag, {TagTypePropertyName, uint32_t(-1)}); }
Call ch(uint32_t code) { return c(RoutinePutChar, {code}); }
// These two calls open and close a UTF-16 bracket. Wide codes belong between them, and the bracket
// must be closed before the tag around it ends.
const Call unicode = c(RoutineSetCharSet, {CharSetUnicode});
const Call latin = c(RoutineSetCharSet, {CharSetLatin1});
const Call frameBreak = c(RoutinePutBreak, {BreakFrame, 0});
const Call endBreak = c(RoutinePutBreak, {BreakEnd, 0});

// A session: section start, then the reads, each a list of calls.
SessionResult session(const std::vector<std::vector<Call>>& reads, bool ended = true) {
    SessionResult s;
    // The three calls each session must start with. They put the first read at index 3, which is
    // what readStarts gets first.
    s.calls = {c(RoutinePutSectionType, {9, 0, 0}), latin, c(RoutinePutSectionInfo, {27, 0x4000, 0, 0})};
    for (const auto& read : reads) {
        // Recorded before the read's calls go in, so an empty read has the same start as the one
        // after it. That is how a read that sends nothing can be told from the list.
        s.readStarts.push_back(s.calls.size());
        s.calls.insert(s.calls.end(), read.begin(), read.end());
    }
    s.reads = static_cast<int>(reads.size());
    // Set from the parameter and not counted from the calls, so a case with two end breaks still
    // has 1 here and relies on the calls themselves to be found out.
    s.endBreaks = ended ? 1 : 0;
    return s;
}

// One violation a line; an empty string means that the checker found nothing.
std::string violationsOf(const SessionResult& s) {
    std::vector<std::string> v;
    checkCalls(s, v);
    std::string text;
    for (const auto& line : v) text += line + "\n";
    return text;
}

struct Case {
    const char* name;
    SessionResult session;
    const char* expected;  // a part of the first violation, or "" for none
};

// Each broken sequence differs from a well-formed one in little more than the rule it names, so
// that the expected message can be put down to that rule. The first three cases must stay quiet: a
// nested user-defined name with a wide code in its bracket, a reading stopped and resumed, and
// text outside any property.
TEST(Invariants, EachRuleFiresOnlyWhereItIsBroken) {
    const Case cases[] = {
        {"a property with a user-defined name", session({{begin(1, 118), ch('A'), end(1), frameBreak,
                                                          begin(502, 502), beginName(502), unicode, ch(0x263A), latin,
                                                          endName(), ch('v'), end(502), frameBreak, endBreak}}),
         ""},
        {"stopped after a frame, then resumed", session({{begin(1, 118), end(1), frameBreak}, {endBreak}}), ""},
        {"loose text between properties", session({{ch('D'), c(RoutinePutChar, {32}), frameBreak, endBreak}}), ""},
        {"an unclosed property", session({{begin(1, 118), ch('A'), frameBreak, endBreak}}), "inside an open tag"},
        {"closed with another id", session({{begin(1, 118), end(2), frameBreak, endBreak}}), "wrong id"},
        {"a name closed with its own id", session({{begin(501, 501), beginName(501), c(RoutineEndTag, {TagTypePropertyName, 501}),
                                                  end(501), frameBreak, endBreak}}),
         "wrong id"},
        {"a name outside a property", session({{beginName(3), endName(), frameBreak, endBreak}}), "outside a property"},
        {"nested properties", session({{begin(1, 118), begin(2, 118), end(2), end(1), frameBreak, endBreak}}),
         "inside a tag"},
        {"an end without a begin", session({{end(1), frameBreak, endBreak}}), "closes no open tag"},
        {"a property without number", session({{begin(1, 7), end(1), frameBreak, endBreak}}), "no property number"},
        {"a bracket left open", session({{begin(1, 118), unicode, ch(0x41), end(1), frameBreak, endBreak}}),
         "inside a UTF-16 bracket"},
        {"a bracket opened twice", session({{begin(1, 118), unicode, unicode, latin, end(1), frameBreak, endBreak}}),
         "twice"},
        {"a wide code under Latin-1", session({{begin(1, 118), ch(0x263A), end(1), frameBreak, endBreak}}),
         "no byte under Latin-1"},
        {"a zero unit in UTF-16", session({{begin(1, 118), unicode, ch(0), latin, end(1), frameBreak, endBreak}}),
         "no UTF-16 unit"},
        {"two end breaks", session({{frameBreak, endBreak, endBreak}}), "2 end breaks"},
        {"an end break in a read that goes on", session({{frameBreak, endBreak}, {endBreak}}),
         "end break and the reading goes on"},
        {"no end break at the end", session({{frameBreak}}, false), "without end break"},
        {"a read that sends nothing", session({{frameBreak}, {}, {endBreak}}), "sends nothing"},
        {"an unknown special character", session({{c(RoutinePutSpecialChar, {7}), endBreak}}), "no line break"},
        {"section start again", session({{c(RoutinePutSectionType, {9, 0, 0}), endBreak}}), "not a call"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::string found = violationsOf(k.session);
        // An empty expectation needs its own branch: searching for "" succeeds in any string, so a
        // quiet case would pass even with violations reported.
        if (*k.expected == 0)
            EXPECT_EQ(found, "");
        else
            EXPECT_NE(found.find(k.expected), std::string::npos) << found;
    }
}

// With a failed status and no calls the result is clean; a single end break afterwards is enough
// to break the rule.
TEST(Invariants, AFailedOpenSendsNothing) {
    SessionResult s;
    s.openStatus = StatusNotId3;
    EXPECT_EQ(violationsOf(s), "");
    s.calls = {endBreak};
    EXPECT_NE(violationsOf(s).find("failed open"), std::string::npos);
}

TEST(Invariants, SectionStartIsChecked) {
    SessionResult s = session({{endBreak}});
    s.calls.erase(s.calls.begin() + 1);  // no SetCharSet at section start
    // Erasing the SetCharSet call moves everything behind it one place forward. The first read's
    // start goes from 3 to 2 with it, so the missing call is the only thing wrong.
    s.readStarts[0]--;
    EXPECT_NE(violationsOf(s).find("section start"), std::string::npos);
}

// The first argument is the expected list, the second the one received. Swapping the same two
// lists turns "missing" into "too many", and index and call name point at the first place where
// they part.
TEST(Invariants, FirstDifferenceNamesTheFirstCallThatParts) {
    std::vector<Call> a = {ch('A'), ch('B')}, b = {ch('A'), ch('C')};
    EXPECT_EQ(firstDifference(a, a), "");
    EXPECT_EQ(firstDifference(a, b), "call 1: expected PutChar 66, got PutChar 67");
    EXPECT_EQ(firstDifference(a, {ch('A')}), "1 calls missing from call 1 (PutChar 66)");
    EXPECT_EQ(firstDifference({ch('A')}, a), "1 calls too many from call 1 (PutChar 66)");
}

TEST(Invariants, TheTagChainFollowsTheReadDriver) {
    // The tags take 22, 22 and 10 bytes: a header of 10 each, and 12 for each one-letter title.
    // The version 4 tag therefore starts at 44 and the audio at 54.
    Bytes file = join(tag(3, text("TIT2", "A")), tag(7, text("TIT2", "B")), tag(4), audio(20));
    const uint32_t second = static_cast<uint32_t>(tag(3, text("TIT2", "A")).size());
    const uint32_t third = second + static_cast<uint32_t>(tag(7, text("TIT2", "B")).size());
    EXPECT_EQ(tagChain(file), (std::vector<uint32_t>{0, third}));  // the version-7 tag is passed over
    EXPECT_EQ(firstAudioByte(file), third + 10u);
    EXPECT_EQ(firstAudioByte(audio(5)), 0u);
    // The claimed size would put the audio at 1010, but the file is just the 10-byte header, so
    // the answer is capped there.
    EXPECT_EQ(firstAudioByte(tag(TagShape(3).withSize(1000))), 10u);  // at most the file
}

TEST(Invariants, EncodingBytesAreThoseTheWalkSurelyReadsThere) {
    // Version 2 frame headers take 6 bytes, so the first encoding byte is at 10 + 6 = 16. TT2 ends
    // at 18 and the 7-byte link at 25, which puts the comment's encoding byte at 31. The link has
    // none.
    const Bytes two = tag(2, text("TT2", "A"), frame("WAF", bytesOf("u")), frame("COM", Bytes{1} + bytesOf("eng")));
    const Bytes three = tag(3, text("TIT2", "A"), frame("WXXX", Bytes{0, 'u'}), frame("PCNT", {0, 0, 0, 1}));
    // Used as the offset of a tag appended after this one: its first encoding byte lies 20 bytes
    // further, behind a tag header and a frame header of 10 each.
    const size_t three3 = three.size();
    struct EncodingCase {
        const char* name;
        Bytes file;
        std::vector<size_t> expected;
    };
    // The list must hold only positions that are certain. A frame with format flags is left out,
    // as extra bytes may come before its encoding. The 201-byte version 4 frame has size bytes 00
    // 00 01 49, which read as 201 synchsafe but 329 plain, so it is left out too, while the 2-byte
    // frame before it reads the same both ways. In the last case the file has 130 bytes, so byte
    // 20 lies within the final 128.
    const EncodingCase cases[] = {
        {"text, comment, not a link", two, {16, 31}},
        {"a chain, a user link, no counter", join(three, tag(4, text("TPE1", "B"))), {20, 32, three3 + 20}},
        {"a tag of another version passed over", join(tag(7, text("TIT2", "A")), three), {42, 54}},
        {"an unsynchronised tag", tag(TagShape(3).unsynchronised(), text("TIT2", "A")), {}},
        {"an extended header", tag(TagShape(3).extendedHeader(6), text("TIT2", "A")), {}},
        {"format flags", tag(3, text("TIT2", "A"), withFormatFlags(text("TPE1", "B"), 0x20)), {20}},
        {"an ID3v2.4 size that may be plain", tag(4, text("TIT2", "A"), text("TPE1", std::string(200, 'b'))), {20}},
        {"a frame past its tag ends the part", join(tag(TagShape(3).withSize(13), text("TIT2", "A")), tag(3, text("TPE1", "B"))),
         {20}},
        {"padding ends the tag", join(tag(3, padding(4), text("TIT2", "A")), audio(8)), {}},
        {"a frame of no known id is passed over", tag(3, frame("1x\x80y", {5, 6}), text("TIT2", "A")), {32}},
        {"none where a trailer would lie", join(tag(3, text("TIT2", "A")), audio(108)), {}},
    };
    for (const EncodingCase& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(encodingBytes(k.file), k.expected);
    }
}

TEST(Invariants, TheBudgetGrowsWithTheFileAndOnlyPerTagWithItsTags) {
    const Bytes first = tag(3, text("TIT2", "A")), second = tag(3, text("TIT2", "B"));
    Bytes one = join(first, audio(100));
    // The second tag's bytes are taken off the audio, so both files have equal length and differ
    // in the number of tags alone. Without that, the equality under the linear bound below would
    // not hold.
    Bytes two = join(first, second, audio(100 - second.size()));
    ASSERT_EQ(one.size(), two.size());
    EXPECT_EQ(workBudget(one, 1, WorkBound::Linear),
              WorkPerFileByte * (one.size() + CutShortBody) + WorkPerRead + WorkPerFile);
    EXPECT_EQ(workBudget(one, 1, WorkBound::Linear), workBudget(two, 1, WorkBound::Linear));
    EXPECT_GT(workBudget(two, 1, WorkBound::PerTag), workBudget(one, 1, WorkBound::PerTag));
    // Going from one read to three adds exactly two read allowances, whatever the file.
    EXPECT_EQ(workBudget(one, 3, WorkBound::Linear) - workBudget(one, 1, WorkBound::Linear), 2 * WorkPerRead);
}

TEST(Invariants, AWellFormedFileUnderEveryHostPasses) {
    // The TXXX body has a byte order mark before both its name and its value, and the name ends
    // with a two-byte zero. IPLS holds one pair of Latin-1 strings.
    Bytes file = join(tag(3, text("TIT2", "Song"), frame("TXXX", Bytes{1, 0xFF, 0xFE, 'N', 0, 0, 0, 0xFF, 0xFE, 'v', 0}),
                          frame("IPLS", Bytes{0, 'a', 0, 'b', 0})),
                      audio(50), v1({"T", "A", "B", "1999", "C", 3, 1}));
    // The hosts cover the default, one that stops as often as possible and resumes fresh, and one
    // that refuses blocks and delivers at most 5 bytes a read. Each run is also compared with a
    // reading in one go, so stopping or short reads must not change what is sent.
    for (const HostBehaviour& host : {HostBehaviour{}, HostBehaviour{}.stoppingEvery(1).resumingFresh(),
                                      HostBehaviour{}.refusingBlocks().readingAtMost(5)}) {
        CheckedSession run = runCheckedAgainstOneShot(file, host);
        EXPECT_TRUE(run.ok()) << host.describe() << ":\n" << run.report();
        EXPECT_FALSE(run.cutOff);
        EXPECT_GT(run.bytesAsked, 0u);
    }
}

// Stream events for the read order: a Read at `a` delivering `b` bytes (of
// `asked`, where it asked for more), a Seek from `a` to `b`; `open` marks the
// reads of open.
struct Event {
    char kind;  // 'R', 'S', 'O' for a Read made by open, or 'F' for a frame break at position a
    uint64_t a, b;
    uint64_t asked = 0;  // 0: as many as delivered
};

// Replays the events into a ReadOrder and returns its violations one a line, empty for none. With
// strict set, bytes that were read ahead may not be read a second time.
std::string readOrderViolations(uint64_t fileSize, const std::vector<Event>& events, bool strict = false) {
    ReadOrder order(fileSize, strict);
    bool opening = false;
    for (const Event& e : events) {
        // Tells the order about open only when the state changes. Any event other than 'O' ends
        // it, so a seek between two reads of open switches it off and the next read switches it on
        // again.
        if (opening != (e.kind == 'O')) order.setOpening(opening = e.kind == 'O');
        if (e.kind == 'S')
            order.seek(e.a, e.b);
        else if (e.kind == 'F')
            order.frameEnded(e.a);
        else
            order.read(e.a, e.asked ? e.asked : e.b, e.b);
    }
    std::string text;
    for (const std::string& v : order.violations()) text += v + "\n";
    return text;
}

// The positions refer to a file of 200 bytes, whose trailer read covers the last 125, from 75 to
// 200. Going back is allowed for a look at a header of up to 10 bytes, for a 4-byte size peek and
// for the trailer.
TEST(Invariants, NoReadDeliversBytesAlreadyTakenButLooksGivenBack) {
    struct OrderCase {
        const char* name;
        std::vector<Event> events;
        const char* expected;  // part of the first violation, or "" for none
        bool readsShort = false;  // the stream delivers reads short: the filter reads nothing ahead
    };
    // Bytes read ahead past the finished frames: read again only where runs are read ahead.
    const std::vector<Event> readAgain = {{'R', 10, 40}, {'F', 20, 0}, {'S', 50, 20}, {'R', 20, 10}};
    // The ID3v2.4 size check looks past both readings of a frame's size; the
    // second lands on the file's last 125 bytes, where the trailer lies.
    const std::vector<Event> peekWhereTheTrailerLies = {{'R', 10, 10}, {'S', 20, 60}, {'R', 60, 4}, {'S', 64, 75},
                                                        {'R', 75, 4}, {'S', 79, 20}, {'R', 20, 40}};
    // The limit shows in a pair of cases: back from 20 to 12 returns 8 bytes and is fine, back
    // from 30 to 19 returns 11, more than a header, and is reported. The lowest byte that may be
    // read again also depends on finished frames. After a break at 20, a return to 20 is quiet but
    // one to 15 is "below 20". The readAgain events appear twice, quiet by default and reported
    // once reads come short.
    const OrderCase cases[] = {
        {"reads one after the other", {{'R', 10, 10}, {'R', 20, 5}, {'S', 25, 40}, {'R', 40, 3}}, ""},
        {"open's reads take nothing", {{'O', 0, 10}, {'S', 10, 197}, {'O', 197, 3}, {'S', 200, 0}, {'R', 0, 10}}, ""},
        {"a header past the tag's end given back", {{'R', 10, 10}, {'S', 20, 12}, {'R', 12, 10}}, ""},
        {"a header read in pieces given back", {{'R', 20, 16}, {'R', 36, 2}, {'S', 38, 34}, {'R', 34, 10}}, ""},
        {"an empty read between", {{'R', 20, 23}, {'R', 43, 0}, {'S', 43, 42}, {'R', 42, 1}}, ""},
        {"a byte after a final FF given back", {{'R', 30, 1}, {'S', 31, 30}, {'R', 30, 4}}, ""},
        {"a size peek", {{'R', 10, 10}, {'S', 20, 60}, {'R', 60, 4}, {'S', 64, 20}, {'R', 20, 40}}, ""},
        {"a size peek, then back past a grouping byte",
         {{'R', 10, 10}, {'S', 20, 60}, {'R', 60, 4}, {'S', 64, 21}, {'R', 21, 40}}, ""},
        {"two size peeks, then back", {{'R', 10, 10}, {'S', 20, 60}, {'R', 60, 4}, {'S', 64, 90}, {'R', 90, 4},
                                       {'S', 94, 20}, {'R', 20, 40}}, ""},
        {"the trailer's read", {{'R', 10, 190}, {'S', 200, 75}, {'R', 75, 125}}, ""},
        {"the trailer's read cut short", {{'R', 10, 190}, {'S', 200, 75}, {'R', 75, 11, 125}}, ""},
        {"the trailer's read in reads of 4",
         {{'R', 10, 190}, {'S', 200, 75}, {'R', 75, 4, 125}, {'R', 79, 4, 121}}, ""},
        {"a read that only lies where the trailer's would",
         {{'R', 10, 65}, {'R', 75, 11}, {'R', 86, 3}, {'S', 89, 85}, {'R', 85, 10}}, ""},
        {"more than a header given back", {{'R', 10, 20}, {'F', 30, 0}, {'S', 30, 19}, {'R', 19, 5}},
         "Read at 19 delivers 5"},
        {"back before the read", {{'R', 26, 10}, {'R', 36, 4}, {'F', 40, 0}, {'S', 40, 10}, {'R', 10, 10}},
         "Read at 10 delivers 10 bytes again, below 40"},
        // Bytes read ahead of the frame being read may be read again.
        {"a look ahead, then the frame's own bytes", {{'R', 10, 10}, {'F', 20, 0}, {'S', 20, 60}, {'R', 60, 8},
                                                      {'S', 68, 20}, {'R', 20, 4}}, ""},
        {"a run read again after a stop", {{'R', 10, 4096}, {'F', 30, 0}, {'S', 4106, 30}, {'R', 30, 4096}}, ""},
        {"a peek that comes back elsewhere",
         {{'R', 10, 10}, {'F', 20, 0}, {'S', 20, 60}, {'R', 60, 4}, {'S', 64, 15}, {'R', 15, 4}}, "below 20"},
        {"a frame break before an earlier one", {{'R', 10, 30}, {'F', 40, 0}, {'F', 25, 0}},
         "the next frame starts at 25, before 40"},
        {"a header given back after a seek on", {{'R', 10, 4}, {'S', 14, 900}, {'S', 900, 10}, {'R', 10, 10}}, ""},
        {"more given back after a seek on", {{'R', 10, 10}, {'F', 20, 0}, {'S', 20, 25}, {'S', 25, 8}, {'R', 8, 4}},
         "below 20"},
        {"the tag header read again", {{'O', 0, 10}, {'R', 10, 10}, {'F', 20, 0}, {'S', 20, 0}, {'R', 0, 10}},
         "Read at 0"},
        {"bytes read ahead, read again", readAgain, ""},
        {"bytes read short, read again", readAgain, "Read at 20 delivers 10 bytes again, below 50", true},
        {"size peeks where the trailer lies, reads short", peekWhereTheTrailerLies, "", true},
        {"the trailer's read of bytes read short", {{'R', 10, 190}, {'S', 200, 75}, {'R', 75, 4, 125}, {'R', 79, 121}},
         "", true},
    };
    for (const OrderCase& k : cases) {
        SCOPED_TRACE(k.name);
        std::string found = readOrderViolations(200, k.events, k.readsShort);
        if (*k.expected == 0)
            EXPECT_EQ(found, "");
        else
            EXPECT_NE(found.find(k.expected), std::string::npos) << found;
    }
}

// Compares the calls of a host that refused a block with those of one that granted it. A high
// surrogate at the cut counts as a violation only if the granted calls had its low half behind it.
TEST(Invariants, AHighSurrogateCutByARefusedBlockIsFound) {
    const Call high = ch(0xD83D), low = ch(0xDE00);
    // Holds a whole pair in the first property and a lone high surrogate in the second. The lone
    // one comes from the file, so its appearance in the refused calls must not be reported.
    const std::vector<Call> granted = {begin(1, 118), unicode, ch('a'), high, low, ch('b'), latin, end(1), frameBreak,
                                       begin(2, 118), unicode, high, latin, end(2), frameBreak, endBreak};
    struct SurrogateCase {
        const char* name;
        std::vector<Call> refused;
        const char* expected;
    };
    // In the failing cases the calls are begin, bracket, 'a' and then the high surrogate, hence
    // index 3; 55357 is 0xD83D in decimal. The last case ends right there, so the check must also
    // cope with a list that has no following call.
    const SurrogateCase cases[] = {
        {"the same calls", granted, ""},
        {"cut before the pair", {begin(1, 118), unicode, ch('a'), latin, end(1), frameBreak, endBreak}, ""},
        {"a lone one the file held", {frameBreak, begin(2, 118), unicode, high, latin, end(2), frameBreak, endBreak},
         ""},
        {"cut inside the pair", {begin(1, 118), unicode, ch('a'), high, latin, end(1), frameBreak, endBreak},
         "call 3 (PutChar 55357) is a high surrogate without the low one"},
        {"cut at the end of the calls", {begin(1, 118), unicode, ch('a'), high}, "call 3"},
    };
    for (const SurrogateCase& k : cases) {
        SCOPED_TRACE(k.name);
        std::vector<std::string> v;
        checkSurrogatesKept(k.refused, granted, v);
        std::string found = v.empty() ? "" : v.front();
        if (*k.expected == 0)
            EXPECT_EQ(found, "");
        else
            EXPECT_NE(found.find(k.expected), std::string::npos) << found;
    }
}

// Tags that overlap: each tag holds one counter frame whose body claims
// 16,383 bytes, and the next tag header lies where the frame body begins. The
// walk renders every frame in full and the driver goes back to each tag's end
// for the next header, so each 20 bytes of file cost a whole cut-short body
// of output. Whatever the filter makes of it, the host's guard must end the
// reading near the linear budget, and per tag the work stays in its budget.
Bytes overlappingTags(int count) {
    // The tag size of 10 covers just the frame header, while the frame claims a body of 16383
    // bytes. Tag header and frame header together make the 20 bytes after which the next unit
    // starts.
    Bytes unit = bytesOf("ID3") + Bytes{3, 0, 0} + synchsafe32(10) + bytesOf("PCNT") + be32(16383) + Bytes{0, 0};
    Bytes file;
    for (int i = 0; i < count; ++i) file = file + unit;
    return file;
}

TEST(Invariants, TheHostStopsAReadingThatRunsOverTheLinearBound) {
    const Bytes file = overlappingTags(50);
    CheckedSession linear = runChecked(file, {}, WorkBound::Linear);
    // The budget grows with the number of reads, so it is worked out from the reads this run made.
    const uint64_t limit = workBudget(file, linear.result.reads, WorkBound::Linear);
    // The guard may notice the overrun only after a body has been sent, so a few cut-short bodies
    // are allowed on top of the budget.
    EXPECT_LE(linear.result.calls.size(), limit + 3 * CutShortBody) << "the guard lets the reading run on";
    // Two outcomes are accepted: the reading stays within the bound and passes, or it breaks it.
    // In the second case it must have been cut off by the host and must name the budget as the
    // reason.
    if (!linear.ok()) {
        EXPECT_TRUE(linear.cutOff);
        EXPECT_NE(linear.report().find("work over the budget"), std::string::npos) << linear.report();
    }
    CheckedSession perTag = runChecked(file, {}, WorkBound::PerTag);
    EXPECT_TRUE(perTag.ok()) << perTag.report();
}

// Each tag's frame claims past its end, over the tags after it: each ends
// at its own tag's end, so every tag is read, each byte once, the trailer follows.
TEST(Invariants, OverlappingTagsAreReadOnceInLinearWork) {
    // The trailer behind the 1000 bytes of tags holds a title, which shows whether the reading
    // gets through all of them to the end.
    const Bytes file = overlappingTags(50) + v1({"T"});
    CheckedSession run = runChecked(file, {}, WorkBound::Linear);
    EXPECT_TRUE(run.ok()) << run.report();
    int counters = 0, titles = 0;
    for (const std::string& line : run.result.trace()) {
        // A match needs the fixed tag type at the start and the property number at the end. The
        // space before 94 keeps numbers such as 194 out. The prefix is tested first and is 20
        // characters long, so the substr calls here and in the next line cannot start before the
        // string.
        counters += line.rfind("BeginTag 2684420100 ", 0) == 0 && line.size() > 3 && line.substr(line.size() - 3) == " 94";
        titles += line.rfind("BeginTag 2684420100 ", 0) == 0 && line.substr(line.size() - 4) == " 118";
    }
    EXPECT_EQ(counters, 50) << "every tag's counter frame is read, cut at its tag's end";
    // The tags hold counters alone, so a title can only have come from the trailer.
    EXPECT_EQ(titles, 1) << "the trailer is still read";
}

}  // namespace
