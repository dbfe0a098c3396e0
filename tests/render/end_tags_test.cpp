// Tags at the end of a file: appended ID3v2.4 tags (closed by a footer that
// must match their header) and APE tags, before or after an ID3v1 trailer,
// read after the tags at the start in file order, the trailer last. Each file
// is read one-shot and stopped after every frame and item in fresh instances.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "invariants.h"
#include "render_support.h"

using namespace testhost;
using namespace rendertest;

namespace {

const Bytes kAudio = audio(600);
const std::string kLong(600, 'x');
const std::string kFrontTitle(1000, 'f');
const std::string kRunLong(5000, 'T');  // a tag longer than a run of 4 KB

Bytes appended(const std::string& title) { return withFooter(tag(4, text("TIT2", title))); }

// The trailer of v1({title}): its seven properties numbered on from `last`.
Out trailerTitled(int last, const std::string& title) {
    Out out;
    out.property(last + 1, VwPropertyTitle, Out().chars(title)).property(last + 2, VwPropertyLeadPerformer);
    out.property(last + 3, VwPropertyAlbumTitle).property(last + 4, VwPropertyYear).property(last + 5, VwPropertyComment);
    return out.property(last + 6, VwPropertyContentType);
}

Out title(int place, const std::string& value) {
    return Out().property(place, VwPropertyTitle, Out().chars(value)).frameBreak();
}
// An APE item: named by its key, numbered by place, then a frame break.
Out item(int place, const std::string& key, const Out& value) { return Out().named(place, key, value).frameBreak(); }
Out utf8(const Out& units) { return Out().unicode().then(units).latin(); }

ApeItem typed(const std::string& key, const Bytes& value, uint32_t type) { return ApeItem{key, value, type << 1}; }

TEST(EndTags, AppendedID3v2TagsAreReadAfterTheTagsAtTheStart) {
    const Bytes front = tag(3, text("TIT2", "Front"));
    const Bytes frontWithFooter = withFooter(tag(4, text("TIT2", "Front")));
    checkFiles({
        {"alone", join(kAudio, appended("End")), title(1, "End")},
        {"after a trailer", join(kAudio, v1({"V1"}), appended("End")), title(1, "End").then(trailerTitled(1, "V1"))},
        {"before a trailer", join(kAudio, appended("End"), v1({"V1"})), title(1, "End").then(trailerTitled(1, "V1"))},
        {"with an APE tag before it", join(kAudio, apeTag({}, {apeText("Title", "Ape")}), appended("End"), v1({"V1"})),
         item(1, "Title", utf8(Out().chars("Ape"))).then(title(2, "End")).then(trailerTitled(2, "V1"))},
        {"with a tag at the start", join(front, kAudio, appended("End")), title(1, "Front").then(title(2, "End"))},
        {"two, in file order", join(kAudio, appended("One"), appended("Two")), title(1, "One").then(title(2, "Two"))},
        // Each tag longer than the end read, in a file longer than the first
        // run: the last one's header lies before the end read, the other's
        // before the bytes read for that header. A tag at the start this long
        // has the length told only once the second tag's footer is found.
        {"two longer than the end read", join(audio(5000), appended(kLong + "1"), appended(kLong + "2")),
         title(1, kLong + "1").then(title(2, kLong + "2"))},
        {"two longer than the end read, after a tag at the start",
         join(tag(3, text("TIT2", kFrontTitle)), audio(5000), appended(kLong + "1"), appended(kLong + "2")),
         title(1, kFrontTitle).then(title(2, kLong + "1")).then(title(3, kLong + "2"))},
        // A tag longer than a run: what lies before it is read once its header is
        // found, each tag further back as its footer is reached.
        {"one before one longer than a run", join(audio(5000), appended("One"), appended(kRunLong)),
         title(1, "One").then(title(2, kRunLong))},
        {"three, the middle one longer than a run",
         join(audio(5000), appended("One"), appended(kRunLong), appended("Three")),
         title(1, "One").then(title(2, kRunLong)).then(title(3, "Three"))},
        {"two longer than a run, a trailer between them",
         join(audio(5000), appended(kRunLong + "1"), v1({"V1"}), appended(kRunLong + "2")),
         title(1, kRunLong + "1").then(title(2, kRunLong + "2")).then(trailerTitled(2, "V1"))},
        {"an APE tag and a trailer before one longer than a run",
         join(audio(5000), apeTag({}, {apeText("Title", "Ape")}), v1({"V1"}), appended(kRunLong)),
         item(1, "Title", utf8(Out().chars("Ape"))).then(title(2, kRunLong)).then(trailerTitled(2, "V1"))},
        // The footer's size does not point back to its header: no tag.
        {"a footer whose size does not match", join(kAudio, withFooter(tag(4, text("TIT2", "X")), 3), v1({"V1"})),
         trailerTitled(0, "V1")},
        // A tag at the start with the footer flag: its footer is passed over
        // to the tag after it, and it is never read again from the end.
        {"a tag at the start with a footer, then another",
         join(frontWithFooter, tag(3, text("TIT2", "Next")), kAudio), title(1, "Front").then(title(2, "Next"))},
        {"a tag at the start with a footer, then audio", join(frontWithFooter, kAudio), title(1, "Front")},
        {"a tag with a footer and nothing else", frontWithFooter, title(1, "Front")},
    });
}

TEST(EndTags, ApeItemsAreNamedPropertiesOneFrameBreakEach) {
    const Bytes cover = str("cover.jpg") + Bytes{0, 0xFF, 0xD8, 0xFF, 0xE0} + pattern(3000);
    checkFiles({
        {"APEv2 with header", join(kAudio, apeTag({}, {apeText("Artist", "Caf\xC3\xA9"), apeText("Title", "T")}),
                                   v1({"V1"})),
         item(1, "Artist", utf8(Out().chars("Caf").ch(0xE9))).then(item(2, "Title", utf8(Out().chars("T"))))
             .then(trailerTitled(2, "V1"))},
        {"APEv2 without header", join(kAudio, apeTag(ApeShape{2000, false}, {apeText("Album", "A")}), v1({"V1"})),
         item(1, "Album", utf8(Out().chars("A"))).then(trailerTitled(1, "V1"))},
        // APEv1 items are text whatever their flags say.
        {"APEv1", join(kAudio, apeTag(ApeShape{1000, false}, {typed("Genre", str("Rock"), 1)}), v1({"V1"})),
         item(1, "Genre", utf8(Out().chars("Rock"))).then(trailerTitled(1, "V1"))},
        {"every item type",
         join(kAudio, apeTag({}, {typed("Text", str("a"), 0), typed("Cover Art (Front)", cover, 1),
                                  typed("Link", str("http://x.example/") + Bytes{0} + str("http://y"), 2),
                                  typed("Reserved", str("r") + Bytes{0} + str("hidden"), 3)}),
              v1({"V1"})),
         item(1, "Text", utf8(Out().chars("a"))).then(item(2, "Cover Art (Front)", Out().chars("cover.jpg")))
             .then(item(3, "Link", Out().chars("http://x.example/").join().chars("http://y")))
             .then(item(4, "Reserved", Out().chars("r"))).then(trailerTitled(4, "V1"))},
        {"empty values", join(kAudio, apeTag({}, {apeText("Empty", ""), typed("Nothing", {}, 1)}), v1({"V1"})),
         item(1, "Empty", utf8(Out())).then(item(2, "Nothing", Out())).then(trailerTitled(2, "V1"))},
        {"several values", join(kAudio, apeTag({}, {ApeItem{"Artist", str("A") + Bytes{0, 0} + str("B") + Bytes{0}}}), v1({"V1"})),
         item(1, "Artist", utf8(Out().chars("A").join().chars("B"))).then(trailerTitled(1, "V1"))},
        // Lyrics3v2 between an APE tag and the trailer, as a gain tool leaves it.
        {"before a Lyrics3v2 block", join(kAudio, apeTag({}, {apeText("REPLAYGAIN_TRACK_GAIN", "-4 dB")}),
                                          lyrics3v2("IND0000200EAL00005Album"), v1({"V1"})),
         item(1, "REPLAYGAIN_TRACK_GAIN", utf8(Out().chars("-4 dB"))).then(trailerTitled(1, "V1"))},
        {"with an ID3v2 tag at the start", join(tag(3, text("TIT2", "Front")), kAudio, apeTag({}, {apeText("Title", "Ape")})),
         title(1, "Front").then(item(2, "Title", utf8(Out().chars("Ape"))))},
        // The trailer before the APE tag is read where it lies, also when a
        // body that fills the work buffer has taken the bytes kept of it.
        {"after a trailer", join(kAudio, v1({"V1"}), apeTag({}, {apeText("Title", "Ape")})),
         item(1, "Title", utf8(Out().chars("Ape"))).then(trailerTitled(1, "V1"))},
        {"after a trailer, behind a body filling the work buffer",
         join(tag(3, text("TIT2", std::string(16250, 'a'))), kAudio, v1({"V1"}), apeTag({}, {apeText("Title", "Ape")})),
         title(1, std::string(16250, 'a')).then(item(2, "Title", utf8(Out().chars("Ape")))).then(trailerTitled(2, "V1"))},
    });
}

TEST(EndTags, HostileApeCountsAndSizesEndTheTag) {
    const std::vector<ApeItem> two = {apeText("One", "1"), apeText("Two", "2")};
    const Out both = item(1, "One", utf8(Out().chars("1"))).then(item(2, "Two", utf8(Out().chars("2"))));
    const Out first = item(1, "One", utf8(Out().chars("1")));
    ApeItem huge = apeText("Two", "2");
    huge.sizeField = 0xFFFFFFF0u;
    ApeItem past = apeText("Two", "2");
    past.sizeField = 2;  // one byte past the footer
    checkFiles({
        {"a count past the items", join(kAudio, apeTag(ApeShape{2000, true, 1000000}, two), v1({"V1"})),
         Out(both).then(trailerTitled(2, "V1"))},
        {"a count short of the items", join(kAudio, apeTag(ApeShape{2000, true, 1}, two), v1({"V1"})),
         Out(first).then(trailerTitled(1, "V1"))},
        {"a count of 2^32 - 1", join(kAudio, apeTag(ApeShape{2000, false, 0xFFFFFFFFu}, two), v1({"V1"})),
         Out(both).then(trailerTitled(2, "V1"))},
        {"an item size of 2^32 - 16", join(kAudio, apeTag({}, {apeText("One", "1"), huge}), v1({"V1"})),
         Out(first).then(trailerTitled(1, "V1"))},
        {"an item one byte past the footer", join(kAudio, apeTag({}, {apeText("One", "1"), past}), v1({"V1"})),
         Out(first).then(trailerTitled(1, "V1"))},
        {"a key with a control character", join(kAudio, apeTag({}, {apeText("One", "1"), apeText("T\x01", "2")}), v1({"V1"})),
         Out(first).then(trailerTitled(1, "V1"))},
        // Sizes that reach before the file's start, or into the tag at the start.
        {"a tag claiming more than the file", join(kAudio, apeTag(ApeShape{2000, false, {}, 100000}, two), v1({"V1"})),
         trailerTitled(0, "V1")},
        {"a tag reaching into the tag at the start",
         join(tag(3, text("TIT2", "Front")), apeTag(ApeShape{2000, false, {}, 60}, two), v1({"V1"})),
         title(1, "Front").then(trailerTitled(1, "V1"))},
        {"a footer claiming more than the file", join(kAudio, withFooter(tag(4, text("TIT2", "X")), 100000), v1({"V1"})),
         trailerTitled(0, "V1")},
        {"a size below the footer's own", join(kAudio, apeTag(ApeShape{2000, false, {}, 31}, two), v1({"V1"})),
         trailerTitled(0, "V1")},
    });
}

// Open answers for files whose only tags lie at the end.
TEST(EndTags, OnlyAnApeTagIsNoID3File) {
    struct OpenCase {
        const char* name;
        Bytes file;
        int status;
    };
    const OpenCase cases[] = {
        {"an appended ID3v2 tag", join(kAudio, appended("End")), 0},
        {"an APE tag", join(kAudio, apeTag({}, {apeText("Title", "T")})), StatusNotId3},
        {"an APE tag and a trailer", join(kAudio, apeTag({}, {apeText("Title", "T")}), v1({"V1"})), 0},
        {"a footer without its header", join(kAudio, Bytes{'3', 'D', 'I', 4, 0, 0, 0, 0, 0, 5}), StatusNotId3},
        {"a footer of another version", join(kAudio, withFooter(tag(3, text("TIT2", "X")))), StatusNotId3},
    };
    for (const OpenCase& c : cases) EXPECT_EQ(runSession(c.file).openStatus, c.status) << c.name;
}

// Each property of a reading as its trace lines, without the tag id (and the
// number, where it is the place): the same tag reads alike wherever it lies.
std::vector<std::string> propertiesOf(const std::vector<std::string>& trace) {
    const std::string property = "BeginTag " + std::to_string(TagTypeProperty) + " ";
    const std::string name = "BeginTag " + std::to_string(TagTypePropertyName) + " ";
    const std::string closing = "EndTag " + std::to_string(TagTypeProperty) + " ";
    std::vector<std::string> properties;
    std::string current;
    for (const std::string& line : trace) {
        if (line.rfind(property, 0) == 0) {
            const uint32_t number = uint32_t(std::stoul(line.substr(line.rfind(' ') + 1)));
            current = "property " + std::to_string(number >= 500 ? 500 : number);
        } else if (line.rfind(closing, 0) == 0) {
            properties.push_back(current);
            current.clear();
        } else if (!current.empty()) {
            current += "\n" + (line.rfind(name, 0) == 0 ? std::string("name") : line);
        }
    }
    return properties;
}

// The corpus files whose ID3v2 tag lies at the end read as the same tag at
// the start does: each file against itself with the tag moved to the front
// (its footer kept, so it is passed over there).
// A trailer before an APE tag, in the last bytes the second tag at the
// start claims (past its padding): the place open told is not taken, and
// where open kept no bytes of the trailer (reads come up short) or a body
// held in workBuffer took their room, the trailer is read as far from the
// end as open found it. Every host sends the trailer the whole read sends.
TEST(EndTags, ATrailerBeforeAnEndTagIsTheSameOnceItsKeptBytesAreGone) {
    const TagItem large = text("TIT2", std::string(12000, 't'));
    const uint32_t frames = uint32_t(large.serialise(3).size()) + 10;
    const Bytes second = tag(TagShape(3).withSize(frames + 64), large, padding(10));
    const Bytes file = join(tag(3, text("TPE1", "A")), second, v1({"V1"}), apeTag({}, {apeText("Title", "Ape")}));
    const std::vector<std::string> trailer = propertiesOf(trailerTitled(3, "V1").lines());
    auto trailerOf = [&trailer](const std::vector<std::string>& trace) {
        const std::vector<std::string> all = propertiesOf(trace);
        return std::vector<std::string>(all.end() - std::ptrdiff_t(std::min(all.size(), trailer.size())), all.end());
    };
    EXPECT_EQ(trailerOf(runFile(file, "whole").trace()), trailer);
    for (const HostBehaviour& host :
         {HostBehaviour{}.refusingBlocks(), HostBehaviour{}.refusingBlocks().stoppingEvery(1),
          HostBehaviour{}.refusingBlocks().stoppingEvery(1).resumingFresh(), HostBehaviour{}.readingAtMost(1000),
          HostBehaviour{}.readingAtMost(1000).stoppingEvery(1).resumingFresh()}) {
        const CheckedSession run = runCheckedAgainstOneShot(file, host);
        EXPECT_TRUE(run.ok()) << host.describe() << ": " << run.report();
        EXPECT_EQ(trailerOf(run.result.trace()), trailer) << host.describe();
    }
}

TEST(EndTags, CorpusTagsAtTheEndReadAsAtTheStart) {
    struct CorpusCase {
        const char* file;
        std::vector<std::pair<uint32_t, std::string>> holds;  // properties it must hold
    };
    const CorpusCase cases[] = {
        {"mutagen/audacious-trailing-id32-id31.mp3", {{VwPropertyTitle, "Silence"}, {VwPropertyLeadPerformer, "piman"}}},
        {"mutagen/audacious-trailing-id32-apev2.mp3", {{VwPropertyTitle, "safdsaf"}, {VwPropertyLeadPerformer, "dsdgsg"}}},
    };
    for (const CorpusCase& c : cases) {
        const Bytes file = corpusFile(c.file);
        if (file.empty()) GTEST_SKIP() << "no shared corpus at " << VS_CORPUS_DIR;
        ASSERT_GE(file.size(), 20u);
        ASSERT_EQ(std::memcmp(file.data() + file.size() - 10, "3DI", 3), 0) << c.file;
        const uint8_t* size = file.data() + file.size() - 4;
        const size_t whole = (size_t(size[0]) << 21 | size_t(size[1]) << 14 | size_t(size[2]) << 7 | size[3]) + 20;
        const size_t start = file.size() - whole;
        const Bytes appendedTag(file.begin() + std::ptrdiff_t(start), file.end());
        const Bytes moved = join(appendedTag, Bytes(file.begin(), file.begin() + std::ptrdiff_t(start)));
        std::vector<std::string> atEnd = propertiesOf(runFile(file, c.file).trace());
        std::vector<std::string> atStart = propertiesOf(runFile(moved, c.file).trace());
        std::sort(atEnd.begin(), atEnd.end());
        std::sort(atStart.begin(), atStart.end());
        EXPECT_EQ(atEnd, atStart) << c.file;
        EXPECT_GE(atEnd.size(), 7u) << c.file;
        for (const auto& [number, value] : c.holds) {
            const std::vector<std::string> wanted = propertiesOf(Out().property(1, number, utf8(Out().chars(value))).lines());
            EXPECT_NE(std::find(atEnd.begin(), atEnd.end(), wanted.at(0)), atEnd.end()) << c.file << ": " << value;
        }
    }
}

}  // namespace
