// Every built file and every corpus file, cut at every length up to a little
// past its tags, read under refused memory and short reads, and stopped after
// every frame with a fresh instance each time: the invariant checker must
// find nothing, and the stopped reading must equal the one-shot one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "generated_files.h"
#include "invariants.h"

using namespace testhost;
using robustness::NamedFile;

namespace {

const std::vector<NamedFile>& files() {
    static const std::vector<NamedFile> all = robustness::sweepFiles();
    return all;
}

std::vector<size_t> indices() {
    std::vector<size_t> i(files().size());
    for (size_t k = 0; k < i.size(); ++k) i[k] = k;
    return i;
}

std::string testName(const ::testing::TestParamInfo<size_t>& info) {
    std::string name;
    for (char c : files()[info.param].name) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

// The prefix lengths swept: every one up to the first audio byte plus 130;
// for the few files whose every prefix would cost megabytes of output, the
// short ones, the ones around the frame-body threshold and the whole file.
std::vector<size_t> sweptLengths(const NamedFile& f) {
    const size_t limit = std::min(f.bytes.size(), firstAudioByte(f.bytes) + 130);
    std::vector<size_t> lengths;
    for (size_t n = 0; n <= limit; ++n) {
        bool near = n < 300 || (n + 300 > limit) || (n > 16300 && n < 16500) || n % 997 == 0;
        if (f.truncate || near) lengths.push_back(n);
    }
    return lengths;
}

class Sweep : public ::testing::TestWithParam<size_t> {
protected:
    const NamedFile& file() const { return files()[GetParam()]; }
};

TEST_P(Sweep, EveryPrefixKeepsTheInvariants) {
    const NamedFile& f = file();
    int failures = 0;
    for (size_t n : sweptLengths(f)) {
        Bytes prefix(f.bytes.begin(), f.bytes.begin() + static_cast<std::ptrdiff_t>(n));
        CheckedSession run = runChecked(prefix);
        if (!run.ok()) {
            ADD_FAILURE() << f.name << " cut to " << n << " bytes:\n" << run.report();
            if (++failures == 3) break;
        }
    }
}

TEST_P(Sweep, RefusedMemoryAndShortReadsKeepTheInvariants) {
    const NamedFile& f = file();
    const HostBehaviour hosts[] = {
        HostBehaviour{}.refusingBlocks(),
        HostBehaviour{}.refusingAbove(16384),  // the smallest large body is granted, larger ones not
        HostBehaviour{}.readingAtMost(7),
        HostBehaviour{}.readingAtMost(1000),
        HostBehaviour{}.refusingBlocks().stoppingEvery(2),
        HostBehaviour{}.readingAtMost(16).stoppingEvery(1).resumingFresh(),
    };
    for (const HostBehaviour& host : hosts) {
        CheckedSession run = runCheckedAgainstOneShot(f.bytes, host);
        EXPECT_TRUE(run.ok()) << f.name << ", " << host.describe() << ":\n" << run.report();
    }
}

TEST_P(Sweep, StoppingAfterEveryFrameInFreshInstancesChangesNothing) {
    const NamedFile& f = file();
    for (const HostBehaviour& host :
         {HostBehaviour{}.stoppingEvery(1).resumingFresh(), HostBehaviour{}.stoppingEvery(1)}) {
        CheckedSession run = runCheckedAgainstOneShot(f.bytes, host);
        EXPECT_TRUE(run.ok()) << f.name << ", " << host.describe() << ":\n" << run.report();
    }
}

// Streams that read short only after reads that arrived whole (over a block
// cache, or short after so many reads), and a host that reads another file
// in the instance at each stop before it restores the position: each reads
// as the stream of whole reads one-shot does.
TEST_P(Sweep, StreamsThatReadShortLaterReadAsWholeReads) {
    const NamedFile& f = file();
    const HostBehaviour hosts[] = {
        HostBehaviour{}.readingToBlocksOf(4096),
        HostBehaviour{}.readingToBlocksOf(8192),
        HostBehaviour{}.readingToBlocksOf(1021).readingWholeFirst(1),
        HostBehaviour{}.readingToBlocksOf(4099).stoppingEvery(1),
        HostBehaviour{}.readingToBlocksOf(4096).stoppingEvery(1).resumingFresh(),
        HostBehaviour{}.readingAtMost(64).readingWholeFirst(3),
        HostBehaviour{}.readingAtMost(7).readingWholeFirst(8).stoppingEvery(1).resumingFresh(),
        HostBehaviour{}.stoppingEvery(1).readingAnotherFileAtStops(),
        HostBehaviour{}.stoppingEvery(1).resumingFresh().readingAnotherFileAtStops(),
    };
    for (const HostBehaviour& host : hosts) {
        CheckedSession run = runCheckedAgainstOneShot(f.bytes, host);
        EXPECT_TRUE(run.ok()) << f.name << ", " << host.describe() << ":\n" << run.report();
    }
}

INSTANTIATE_TEST_SUITE_P(Files, Sweep, ::testing::ValuesIn(indices()), testName);

TEST(SweepCorpus, IsPresent) {
    if (corpusFiles().empty()) GTEST_SKIP() << "no corpus at " << VS_CORPUS_DIR << "; built files only";
    SUCCEED() << corpusFiles().size() << " corpus files swept";
}

}  // namespace
