// The calls the host sees, pinned: for every built file and every corpus file,
// a digest of the whole call sequence under four hosts (one-shot, stopped
// after every frame and resumed in fresh instances, refusing every block,
// reading 16 bytes at a time). A change to the filter that alters what any
// host sees shows here as the names of the files it touches.
//
// To record the digests anew after an intended change:
//   VS_UPDATE_DIGESTS=1 build/native/tests/robustness/robustness_digests
// and read the diff of traces.digests before committing it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "generated_files.h"
#include "invariants.h"

using namespace testhost;

namespace {

const char* const kDigestFile = VS_DIGEST_FILE;

struct Host {
    const char* name;
    HostBehaviour behaviour;
};

std::vector<Host> hosts() {
    return {{"oneshot", HostBehaviour{}},
            {"stopped", HostBehaviour{}.stoppingEvery(1).resumingFresh()},
            {"refused", HostBehaviour{}.refusingBlocks()},
            {"short16", HostBehaviour{}.readingAtMost(16)}};
}

uint64_t digestOf(const std::vector<Call>& calls) {
    uint64_t h = 1469598103934665603ull;  // FNV-1a over every call's fields
    auto mix = [&h](uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            h ^= (v >> (8 * i)) & 0xFF;
            h *= 1099511628211ull;
        }
    };
    for (const Call& c : calls) {
        mix(c.routine);
        mix(c.argCount);
        for (unsigned i = 0; i < c.argCount && i < c.args.size(); ++i) mix(c.args[i]);
    }
    return h;
}

std::string lineFor(const robustness::NamedFile& f) {
    std::ostringstream line;
    line << f.name;
    for (const Host& host : hosts()) {
        CheckedSession run = runChecked(f.bytes, host.behaviour);
        char hex[20];
        std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(digestOf(run.result.calls)));
        line << ' ' << host.name << '=' << hex;
    }
    return line.str();
}

std::map<std::string, std::string> recorded() {
    std::map<std::string, std::string> lines;
    std::ifstream in(kDigestFile);
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#') lines[line.substr(0, line.find(' '))] = line;
    return lines;
}

TEST(TraceDigests, EveryFileGivesTheRecordedCalls) {
    const std::vector<robustness::NamedFile> files = robustness::sweepFiles();
    std::map<std::string, std::string> now;
    for (const auto& f : files) now[f.name] = lineFor(f);

    if (std::getenv("VS_UPDATE_DIGESTS")) {
        std::map<std::string, std::string> all = recorded();
        for (const auto& [name, line] : now) all[name] = line;  // corpus lines stay when the corpus is absent
        std::ofstream out(kDigestFile);
        out << "# file oneshot stopped refused short16: FNV-1a digests of every output call "
               "(robustness_digests writes this file)\n";
        for (const auto& [name, line] : all) out << line << '\n';
        ASSERT_TRUE(out.good()) << kDigestFile << ": cannot write";
        GTEST_SKIP() << "recorded " << now.size() << " files in " << kDigestFile;
    }

    const std::map<std::string, std::string> pinned = recorded();
    ASSERT_FALSE(pinned.empty()) << kDigestFile << ": no digests recorded";
    for (const auto& [name, line] : now) {
        auto it = pinned.find(name);
        if (it == pinned.end()) {
            ADD_FAILURE() << name << ": no recorded digest (record anew with VS_UPDATE_DIGESTS=1)";
            continue;
        }
        EXPECT_EQ(it->second, line) << name << ": the calls differ from the recorded ones";
    }
}

}  // namespace
