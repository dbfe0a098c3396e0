// Instances side by side: the corpus and the built files read in many
// threads at once, one instance per reading, each thread in its own order and
// half of them stopping after every frame and going on in a fresh instance.
// Every reading must give the calls that the same file gives read alone, and
// each thread's host memory must balance. test.sh also runs this program
// under ThreadSanitizer; id3dump -j N rests on the same guarantee.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "generated_files.h"
#include "invariants.h"
#include "loader.h"
#include "services.h"

using namespace testhost;
using robustness::NamedFile;

namespace {

int threadCount() {
    const char* text = std::getenv("VS_THREADS");
    int n = text ? std::atoi(text) : 16;
    return n > 0 ? n : 16;
}

// Holds every thread until all have started, so that the readings overlap.
class StartLine {
public:
    explicit StartLine(int n) : waiting_(n) {}
    void arrive() {
        std::unique_lock<std::mutex> lock(mutex_);
        if (--waiting_ == 0) {
            ready_.notify_all();
            return;
        }
        ready_.wait(lock, [this] { return waiting_ == 0; });
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    int waiting_;
};

TEST(Threads, InstancesSideBySideReadAsEachAlone) {
    const std::vector<NamedFile> files = robustness::sweepFiles();
    if (corpusFiles().empty())
        std::printf("note: no corpus at %s; built files only\n", VS_CORPUS_DIR);
    ASSERT_FALSE(files.empty());

    std::vector<std::vector<Call>> alone;
    for (const NamedFile& f : files) alone.push_back(runSession(f.bytes).calls);

    const int n = threadCount();
    SessionOptions stopping;
    stopping.breaks.every = 1;
    stopping.resumeFresh = true;

    std::vector<std::vector<std::string>> findings(n);
    std::vector<uint64_t> readings(n, 0);
    StartLine start(n);
    std::vector<std::thread> threads;
    for (int t = 0; t < n; ++t) {
        threads.emplace_back([&, t] {
            start.arrive();
            const SessionOptions& options = t % 2 ? stopping : SessionOptions{};
            const size_t count = files.size();
            const size_t offset = (count * size_t(t)) / size_t(n);
            for (size_t i = 0; i < count; ++i) {
                const size_t k = (offset + (t % 4 < 2 ? i : count - 1 - i)) % count;
                SessionResult run = runSession(files[k].bytes, options);
                readings[t]++;
                std::string difference = firstDifference(alone[k], run.calls);
                if (!difference.empty() && findings[t].size() < 5)
                    findings[t].push_back(files[k].name + ": " + difference);
                if (run.userWordErrors && findings[t].size() < 5)
                    findings[t].push_back(files[k].name + ": calls with the user words of another instance");
            }
            const HostServices& s = services();
            if (!s.balanced())
                findings[t].push_back("host memory after the thread: " + std::to_string(s.liveBlocks) + " blocks live, " +
                                      std::to_string(s.lockedBlocks) + " locked, " + std::to_string(s.lockErrors) +
                                      " lock errors");
            if (strayCalls()) findings[t].push_back("output calls with the user words of no recorder");
            services().reset();
        });
    }
    for (std::thread& thread : threads) thread.join();

    uint64_t total = 0;
    for (int t = 0; t < n; ++t) {
        total += readings[t];
        for (const std::string& f : findings[t]) ADD_FAILURE() << "thread " << t << ", " << f;
    }
    EXPECT_EQ(total, uint64_t(n) * files.size());
    std::printf("%d threads, %llu readings of %zu files\n", n, static_cast<unsigned long long>(total), files.size());
}

}  // namespace
