// Stopping and resuming: whatever frames the host stops after, and whether it
// goes on in the same instance or in a fresh one restored from the saved
// position, it sees the same calls as from one uninterrupted read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "loader.h"

using namespace testhost;

namespace {

struct Fixture {
    std::string name;
    Bytes file;
};

std::vector<Fixture> builtFixtures() {
    return {
        {"tag, audio and trailer", join(tag(3, text("TIT2", "Song"), text("TPE1", "Band"), padding(30)), audio(200),
                                        v1({"T", "A", "B", "1999", "C", 4, 2}))},
        {"trailer only", v1({"Only"})},
        {"three tags and a skipped one",
         join(tag(2, text("TT2", "A"), frame("PIC", {1, 2})), tag(9, text("TIT2", "x")),
              tag(TagShape(3).extendedHeader(6), text("TIT2", "B"), frame("XXXX", {}), text("TALB", "C")),
              tag(TagShape(4).extendedHeader(12), text("TPE1", "D"), padding(5)), v1({}))},
        {"frames after a tag end", tag(TagShape(3).withSize(13), text("TIT2", "A"), text("TPE1", "BBBB"))},
        {"large frame", tag(4, text("TIT2", std::string(20000, 'L')), text("TPE1", "B"))},
        {"truncated tag", [] {
             Bytes t = tag(3, text("TIT2", "A"), text("TPE1", "BBBBBBBB"));
             return Bytes(t.begin(), t.end() - 4);
         }()},
    };
}

std::vector<Fixture> allFixtures() {
    std::vector<Fixture> all = builtFixtures();
    for (const std::string& path : corpusFiles()) all.push_back({path, corpusFile(path)});
    return all;
}

int frameBreaksIn(const SessionResult& run) {
    return static_cast<int>(std::count_if(run.calls.begin(), run.calls.end(), [](const Call& c) {
        return c.routine == RoutinePutBreak && c.args[0] == BreakFrame;
    }));
}

TEST(Resume, StoppingAndResumingChangesNoCall) {
    if (corpusFiles().empty()) std::fprintf(stderr, "note: no corpus at %s; built fixtures only\n", VS_CORPUS_DIR);
    for (const Fixture& f : allFixtures()) {
        SCOPED_TRACE(f.name);
        SessionResult plain = runSession(f.file);
        ASSERT_EQ(plain.reopenFailures, 0);
        EXPECT_EQ(plain.userWordErrors, 0);
        if (plain.openStatus != 0) {
            EXPECT_EQ(plain.openStatus, StatusNotId3);
            EXPECT_TRUE(plain.calls.empty());
            continue;
        }
        EXPECT_EQ(plain.reads, 1);
        EXPECT_EQ(plain.endBreaks, 1);
        const int frames = frameBreaksIn(plain);
        const std::string expected = joined(plain.trace());

        struct Mode {
            const char* name;
            int every;
            bool fresh;
        };
        for (const Mode& mode : {Mode{"stop after every frame", 1, false}, Mode{"stop after every third frame", 3, false},
                                 Mode{"resume in a fresh instance after every frame", 1, true},
                                 Mode{"resume in a fresh instance after every second frame", 2, true}}) {
            SCOPED_TRACE(mode.name);
            SessionOptions options;
            options.breaks.every = mode.every;
            options.resumeFresh = mode.fresh;
            SessionResult run = runSession(f.file, options);
            EXPECT_EQ(run.reopenFailures, 0);
            EXPECT_EQ(run.userWordErrors, 0);
            EXPECT_EQ(run.endBreaks, 1);
            EXPECT_EQ(run.reads, frames / mode.every + 1);
            EXPECT_EQ(joined(run.trace()), expected);
        }
    }
}

TEST(Resume, ASavedPositionCanBeReturnedToLater) {
    const Bytes file = join(tag(3, text("TIT2", "A"), text("TPE1", "B"), text("TALB", "C")), v1({"T"}));
    Recorder recorder;
    recorder.breaks.stopAfter = {1};
    Instance instance(recorder);
    ASSERT_TRUE(instance.valid());
    MemoryStream stream(file);
    ASSERT_EQ(instance.open(stream), 0);
    instance.section(stream);
    instance.read(stream);
    ASSERT_EQ(recorder.frameBreaks, 1);

    instance.tell(stream);
    const Id3Save saved = instance.getData();
    size_t mark = recorder.calls.size();
    instance.read(stream);
    ASSERT_EQ(recorder.endBreaks, 1);
    const std::vector<Call> rest(recorder.calls.begin() + static_cast<std::ptrdiff_t>(mark), recorder.calls.end());

    // Back to the saved position, in the same instance and in a second one.
    for (bool second : {false, true}) {
        SCOPED_TRACE(second ? "second instance" : "same instance");
        Recorder other;
        Instance secondInstance(other);
        ASSERT_TRUE(secondInstance.valid());
        MemoryStream otherStream(file);
        Instance& target = second ? secondInstance : instance;
        MemoryStream& targetStream = second ? otherStream : stream;
        Recorder& targetRecorder = second ? other : recorder;
        if (second) {
            ASSERT_EQ(target.open(targetStream), 0);
        }
        targetStream.position = 7;
        targetRecorder.calls.clear();
        target.setData(saved);
        target.seek(targetStream);
        EXPECT_EQ(targetStream.position, saved.streamPos);
        target.read(targetStream);
        EXPECT_EQ(joined(traceOf(targetRecorder.calls)), joined(traceOf(rest)));
    }
}

}  // namespace

namespace {

// What was read ahead and what open found belong to the stream they came
// from: a position of file A restored after the same instance read file B
// (or into a new instance that lies where the last one did) reads A's
// frames, A's tags at the end and A's trailer, those open found.
TEST(Resume, APositionRestoredAfterAnotherFileReadsItsOwnFile) {
    const Bytes b = join(tag(3, text("TIT2", "B1"), text("TPE1", "B2"), text("TALB", std::string(3000, 'b'))),
                         audio(3000), v1({"Bv1"}));
    const Bytes trailerAfterAudio =
        join(tag(3, text("TIT2", "A1"), text("TPE1", "A2"), text("TALB", std::string(3000, 'a'))), audio(3000),
             v1({"Av1"}));
    // Open finds the tags at the end from the end read and one more read (the
    // stream's length not yet told): the first appended tag's header and the
    // trailer before it lie further back, and are not taken. A restore finds
    // the same, not what a read with the length told (or exact reads) sees.
    const Bytes furtherBack =
        join(tag(3, text("TIT2", "A1")), audio(1200), v1({"Av1"}), withFooter(tag(4, text("TIT2", std::string(480, 'c')))),
             apeTag({}, {apeText("Title", "Ape")}), withFooter(tag(4, text("TIT2", std::string(580, 'd')))));
    struct Case {
        const char* name;
        const Bytes& a;
        uint32_t bReadChunk;  // B's stream delivers reads of at most this many bytes: B is read exactly
    };
    const Case cases[] = {
        {"a trailer after audio", trailerAfterAudio, UINT32_MAX},
        {"tags at the end further back than open reads", furtherBack, UINT32_MAX},
        {"the same, B read exactly: A is read as open found it, with runs ahead", furtherBack, 100},
    };
    for (const Case& c : cases)
    for (bool newInstance : {false, true}) {
        SCOPED_TRACE(c.name);
        SCOPED_TRACE(newInstance ? "restored into a new instance" : "restored in the same instance");
        const Bytes& a = c.a;
        // A's reading from its second frame on, as one uninterrupted read sends it.
        const std::vector<std::string> whole = runSession(a).trace();
        const auto second = std::find(whole.begin(), whole.end(), "PutBreak 11 0") + 1;
        const std::string rest = joined(std::vector<std::string>(second, whole.end()));
        Recorder recorder;
        auto instance = std::make_unique<Instance>(recorder);
        ASSERT_TRUE(instance->valid());
        MemoryStream streamA(a);
        ASSERT_EQ(instance->open(streamA), 0);
        instance->section(streamA);
        recorder.breaks.stopAfter = {1};
        instance->read(streamA);
        ASSERT_EQ(recorder.frameBreaks, 1);
        instance->tell(streamA);
        const Id3Save saved = instance->getData();

        MemoryStream streamB(b);
        streamB.maxReadChunk = c.bReadChunk;
        recorder.breaks.stopAfter.clear();
        ASSERT_EQ(instance->open(streamB), 0);
        instance->section(streamB);
        instance->read(streamB);
        ASSERT_EQ(recorder.endBreaks, 1);
        if (newInstance) {
            // A new instance in the memory the last one left: its bytes as they were.
            const std::vector<uint8_t> left(instance->proc->workBuffer, instance->proc->workBuffer + VW_WORK_BUFFER_SIZE);
            instance.reset();
            instance = std::make_unique<Instance>(recorder);
            ASSERT_TRUE(instance->valid());
            std::copy(left.begin(), left.end(), instance->proc->workBuffer);
        }
        recorder.calls.clear();
        instance->setData(saved);
        instance->seek(streamA);
        instance->read(streamA);
        EXPECT_EQ(joined(traceOf(recorder.calls)), rest);
    }
}

}  // namespace
