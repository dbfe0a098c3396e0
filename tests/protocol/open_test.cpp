// Identification at open, what open writes into the host's file information
// and the instance record, and the section start.
#include <algorithm>
#include <gtest/gtest.h>

#include <cstring>

#include "internals.h"
#include "loader.h"

using namespace testhost;

namespace {

// memset rather than an initialiser, so that padding bytes between fields are zero too; saveBytes
// compares them along with the fields.
Id3Save zeroSave() {
    Id3Save save;
    std::memset(&save, 0, sizeof save);
    return save;
}

// Comparing the record as raw bytes catches a change in any field, including those a test does not
// name.
Bytes saveBytes(const Id3Save& save) {
    auto* p = reinterpret_cast<const uint8_t*>(&save);
    return Bytes(p, p + sizeof save);
}

struct OpenCase {
    const char* name;
    Bytes file;
    int32_t status;
    int16_t hasV1, hasV2;
    uint8_t versionMajor;  // stored from the header at offset 0, 0 when none was read
    int16_t extHeaderFlag;
    uint32_t tagEnd;
};

// Each row gives a whole file and the state open must leave. A status of 0 needs a readable ID3v2
// tag at offset 0 or a trailer in the last 128 bytes; either one is enough.
std::vector<OpenCase> openCases() {
    // 15 is a frame header of 10, the encoding byte and four letters. With the tag header of 10
    // this makes the tagEnd of 25 expected below.
    Bytes v3 = tag(3, text("TIT2", "Song"));  // tag size 15
    Bytes trailer = v1({"Title"});
    // tagEnd is the 10 header bytes plus the tag size: the version 2 tag has a frame header of 6,
    // so 10 + 6 + 1 + 4 = 21. A header of an unreadable version still sets versionMajor and tagEnd
    // while hasV2 stays 0. The flags 0xBF are all bits but 0x40, so extHeaderFlag stays 0.
    return {
        {"ID3v2.3 tag only", v3, 0, 0, 1, 3, 0, 25},
        {"ID3v2.2 tag only", tag(2, text("TT2", "Song")), 0, 0, 1, 2, 0, 21},
        {"ID3v2.4 tag with extended-header flag", tag(TagShape(4).extendedHeader(6)), 0, 0, 1, 4, 0x40, 16},
        {"other header flags are kept with the tag", tag(TagShape(3).withFlags(0xBF)), 0, 0, 1, 3, 0, 10},
        {"ID3v2.3 tag, audio and trailer", join(v3, audio(300), trailer), 0, 1, 1, 3, 0, 25},
        {"trailer only", join(audio(300), trailer), 0, 1, 0, 0, 0, 0},
        {"trailer alone, 128 bytes", trailer, 0, 1, 0, 0, 0, 0},
        {"neither tag", audio(500), StatusNotId3, 0, 0, 0, 0, 0},
        {"empty file", {}, StatusNotId3, 0, 0, 0, 0, 0},
        {"nine bytes of a header", Bytes(v3.begin(), v3.begin() + 9), StatusNotId3, 0, 0, 0, 0, 0},
        {"lower-case id3", bytesOf("id3") + Bytes(v3.begin() + 3, v3.end()), StatusNotId3, 0, 0, 0, 0, 0},
        {"tag not at offset 0", join(audio(20), v3), StatusNotId3, 0, 0, 0, 0, 0},
        {"version 5 without trailer", tag(5, text("TIT2", "Song")), StatusNotId3, 0, 0, 5, 0, 25},
        {"version 5 with trailer", join(tag(5, text("TIT2", "Song")), trailer), 0, 1, 0, 5, 0, 25},
        {"version 1 without trailer", tag(1), StatusNotId3, 0, 0, 1, 0, 10},
        {"version 0xFF with trailer", join(tag(TagShape(0xFF).withFlags(0x40)), trailer), 0, 1, 0, 0xFF, 0x40, 10},
        {"trailer marker one byte too late", join(audio(300), trailer, Bytes{0}), StatusNotId3, 0, 0, 0, 0, 0},
        {"trailer marker one byte too early", Bytes(trailer.begin(), trailer.end() - 1), StatusNotId3, 0, 0, 0, 0, 0},
        {"file shorter than a trailer", bytesOf("TAG"), StatusNotId3, 0, 0, 0, 0, 0},
        // The seek to 128 bytes before the end fails and leaves the stream
        // where the header read left it, on bytes that read "TAG".
        {"126 bytes with TAG where a failed seek stands", bytesOf("0123456789TAG") + Bytes(113, 'x'), StatusNotId3,
         0, 0, 0, 0, 0},
        {"large synchsafe tag size", tag(TagShape(4).withSize(0x0FFFFFFF)), 0, 0, 1, 4, 0, 10 + 0x0FFFFFFFu},
    };
}

TEST(Open, IdentifiesTheFileAndFillsTheRecord) {
    for (const OpenCase& c : openCases()) {
        SCOPED_TRACE(c.name);
        Recorder recorder;
        Instance instance(recorder);
        ASSERT_TRUE(instance.valid());
        MemoryStream stream(c.file);
        auto* record = reinterpret_cast<uint8_t*>(instance.proc);
        // Taken before open runs, as the reference for the check that the part of the record
        // behind the filter state is left alone.
        Bytes beyondState(record + VW_FILTER_STATE_SIZE, record + sizeof(Id3Proc));

        EXPECT_EQ(instance.open(stream), c.status);

        EXPECT_EQ(instance.proc->hasV1Tag, c.hasV1);
        EXPECT_EQ(instance.proc->hasV2Tag, c.hasV2);
        EXPECT_EQ(instance.proc->byteOrder, 0);
        EXPECT_EQ(instance.proc->fieldMarks, 0);
        EXPECT_EQ(instance.proc->reservedState, 0);
        // Starting from zeros means that a field not set below is expected to be 0 after open, not
        // merely ignored.
        Id3Save expected = zeroSave();
        expected.versionMajor = c.versionMajor;
        // The header's flags are kept where a header was read: a fresh instance
        // must know that the tag is unsynchronised.
        if (c.file.size() >= 10 && std::equal(c.file.begin(), c.file.begin() + 3, "ID3")) expected.tagFlags = c.file[5];
        expected.extHeaderFlag = c.extHeaderFlag;
        expected.tagEnd = c.tagEnd;
        expected.readMode = ReadModeAhead;  // the stream delivers every read whole
        EXPECT_EQ(saveBytes(instance.proc->save), saveBytes(expected));
        // Open clears only the filter state: routines and user words survive it.
        EXPECT_TRUE(beyondState == Bytes(record + VW_FILTER_STATE_SIZE, record + sizeof(Id3Proc)));
        // Identification alone must not reach the host's output routines; the first calls belong
        // to the section start.
        EXPECT_TRUE(recorder.calls.empty());
    }
}

TEST(Open, ClearsWhatAnEarlierFileLeft) {
    Recorder recorder;
    Instance instance(recorder);
    ASSERT_TRUE(instance.valid());
    // Two frames and a trailer, read to the end, leave a frame number, a position, a finished step
    // and hasV1Tag behind. The second file has none of these, so anything carried over shows.
    MemoryStream first(join(tag(3, text("TIT2", "A"), text("TPE1", "B")), v1({})));
    ASSERT_EQ(instance.open(first), 0);
    instance.section(first);
    instance.read(first);
    ASSERT_EQ(instance.getData().readStep, StepDone);

    MemoryStream second(tag(4, text("TIT2", "A")));
    ASSERT_EQ(instance.open(second), 0);
    Id3Save expected = zeroSave();
    expected.versionMajor = 4;
    // The 12 is one frame: a header of 10, the encoding byte and the letter A.
    expected.tagEnd = 10 + 12;
    expected.readMode = ReadModeAhead;
    EXPECT_EQ(saveBytes(instance.getData()), saveBytes(expected));
    // hasV1Tag lies outside the saved record, so the byte comparison above does not cover it.
    EXPECT_EQ(instance.proc->hasV1Tag, 0);
}

// The host's file information: the first word, and the type name at byte 12.
struct InfoBuffer {
    HostFileInfo info;
    // Room behind the structure, filled like the rest, so that a write past the end of info is
    // seen by the test and lands in memory it owns.
    uint8_t after[32];
};

TEST(Open, WritesTheFileClassAndTypeName) {
    // The index in this list is the file type less 1706, so the order of the names is part of what
    // is tested.
    const char* names[VW_FILE_TYPES] = {
        "MPEG-1 audio - Layer 3, ID3v1.x", "MPEG-1 audio - Layer 3, ID3v2.x", "ID3 Ver 1.x",
        "ID3 Ver 2.x",                     "MPEG-1 audio - Layer 3",          "MPEG-1 audio - Layer 1",
        "MPEG-1 audio - Layer 2",          "MPEG-2 audio - Layer 1",          "MPEG-2 audio - Layer 2",
        "MPEG-2 audio - Layer 3",
    };
    struct Case {
        uint16_t fileType;
        const char* name;  // null: nothing written at byte 12
    };
    std::vector<Case> cases;
    for (int i = 0; i < VW_FILE_TYPES; ++i) cases.push_back({static_cast<uint16_t>(1706 + i), names[i]});
    // 1705 and 1716 are the neighbours just outside the known range, which catches a bound that is
    // off by one at either end.
    for (uint16_t unknown : {0, 1, 1705, 1716, 0xFFFF}) cases.push_back({unknown, nullptr});

    constexpr uint8_t Untouched = 0xEE;
    // The information is written whether or not the file is identified, so each file type is tried
    // with both outcomes.
    const Bytes files[] = {tag(3, text("TIT2", "A")), audio(200)};  // identified, and not
    for (const Bytes& file : files) {
        for (const Case& c : cases) {
            // The size tells the two files apart: the audio has 200 bytes, the small tag 22.
            SCOPED_TRACE("file type " + std::to_string(c.fileType) + (file.size() == 200 ? ", not ID3" : ""));
            Recorder recorder;
            Instance instance(recorder);
            ASSERT_TRUE(instance.valid());
            MemoryStream stream(file);
            InfoBuffer buffer;
            // Every byte starts with the same filler, so any byte that open writes, even a zero,
            // differs from it.
            std::memset(&buffer, Untouched, sizeof buffer);
            int32_t status = instance.open(stream, c.fileType, &buffer.info);
            EXPECT_EQ(status, file.size() == 200 ? StatusNotId3 : 0);

            auto* bytes = reinterpret_cast<const uint8_t*>(&buffer);
            EXPECT_EQ(buffer.info.fileClass, 9u);
            EXPECT_EQ(Bytes(bytes + 4, bytes + 12), Bytes(8, Untouched)) << "host bytes 4 to 11";
            if (c.name) {
                size_t length = std::strlen(c.name);
                // The field runs from byte 12 to byte 43, 32 bytes with the closing zero. "MPEG-1
                // audio - Layer 3, ID3v1.x" has 31 characters and fills it exactly; a longer name
                // would run over.
                ASSERT_LE(length, 31u);
                // Only the name and its closing zero are compared; what follows the zero inside
                // the field is left open.
                EXPECT_EQ(Bytes(bytes + 12, bytes + 12 + length + 1), bytesOf(c.name) + Bytes{0});
            } else {
                EXPECT_EQ(Bytes(bytes + 12, bytes + 44), Bytes(32, Untouched)) << "type name field";
            }
            EXPECT_EQ(Bytes(bytes + 44, bytes + sizeof buffer), Bytes(sizeof buffer - 44, Untouched))
                << "bytes past the type name field";
        }
    }
}

// ------------------------------------------------------------ section start

TEST(Section, AnnouncesTheSectionAndChoosesTheFirstStep) {
    struct Case {
        const char* name;
        Bytes file;
        int16_t readStep;
        uint32_t framePos;
    };
    // With a readable tag the reading starts at the extended header step, just past the tag header
    // at 10, trailer or not. A tag of version 6 does not count, so that file goes straight to its
    // trailer with framePos left at 0.
    const Case cases[] = {
        {"ID3v2 tag", tag(3, text("TIT2", "A")), StepExtHeader, 10},
        {"ID3v2 tag and trailer", join(tag(4), v1({})), StepExtHeader, 10},
        {"trailer only", v1({}), StepVersion1, 0},
        {"unreadable version and trailer", join(tag(6), v1({})), StepVersion1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder recorder;
        Instance instance(recorder);
        ASSERT_TRUE(instance.valid());
        MemoryStream stream(c.file);
        ASSERT_EQ(instance.open(stream), 0);
        // The expectation is the record as open left it, with just the two changed fields replaced
        // afterwards.
        Id3Save expected = instance.getData();
        // Counted after open, which does use the stream, so that only calls made by the section
        // start would show.
        int streamCalls = stream.calls.total();

        EXPECT_EQ(instance.section(stream), 0);
        EXPECT_EQ(joined(recorder.trace()),
                  joined({"PutSectionType 9 0 0", "SetCharSet 524545", "PutSectionInfo 27 16384 0 0"}));
        expected.readStep = c.readStep;
        expected.framePos = c.framePos;
        EXPECT_EQ(saveBytes(instance.getData()), saveBytes(expected)) << "only readStep and framePos change";
        EXPECT_EQ(stream.calls.total(), streamCalls) << "section start touches no stream";
    }
}

}  // namespace
