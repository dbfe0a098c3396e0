// Every host call of a reading failing in turn. For each built and corpus
// file, a clean reading numbers the host calls the filter makes (stream Read,
// Seek and Tell, SYSNativeAlloc, Lock, Unlock and Free, PutBreak's answers);
// then the file is read again once per call index k and fault, with call k
// failing once, and with every call from k on failing: one-shot, with a stop
// after every frame, and with a stop after every frame that goes on in a
// fresh instance (VwStreamTell, VwGetData, a new instance, VwSetData,
// VwStreamSeek). The invariant checker must find nothing in any run;
// a refused instance record must leave nothing behind; a PutBreak that
// answers a stop must change nothing in the output.
//
// Sampled by default: one index of each call kind per file and host mode.
// VS_FAULT_SWEEP=whole tries every index (tests/robustness/fault_sweep.sh);
// VS_FAULT_SAMPLE=N takes N indices per call kind, VS_FAULT_SEED=S another
// sample, VS_FAULT_SHOW_KNOWN=1 prints the runs of known faults too. The
// totals are printed at the end as
//   fault sweep: runs=R faults=F files=N corpus=C mode=whole
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <set>

#include "faults.h"
#include "generated_files.h"
#include "invariants.h"
#include "services.h"

using namespace testhost;
using robustness::NamedFile;

namespace {

struct Config {
    bool whole = false;
    int perKind = 1;
    uint64_t seed = 1;
    bool showKnown = false;
};

uint64_t envNumber(const char* name, uint64_t fallback) {
    const char* text = std::getenv(name);
    if (!text || !*text) return fallback;
    char* end = nullptr;
    unsigned long long value = std::strtoull(text, &end, 10);
    if (*end) {
        std::fprintf(stderr, "error: %s=%s is not a number\n", name, text);
        std::exit(2);
    }
    return value;
}

const Config& config() {
    static const Config c = [] {
        Config c;
        const char* mode = std::getenv("VS_FAULT_SWEEP");
        c.whole = mode && std::string(mode) == "whole";
        c.perKind = static_cast<int>(envNumber("VS_FAULT_SAMPLE", 1));
        c.seed = envNumber("VS_FAULT_SEED", 1);
        c.showKnown = envNumber("VS_FAULT_SHOW_KNOWN", 0) != 0;
        return c;
    }();
    return c;
}

// Faults of the filter that the sweep has found and that are not mended yet.
// A run that shows one of them, and nothing else, is counted as known instead
// of failing; each has a disabled regression test below, named after it.
// Mending one: enable its test, then remove its row here.
enum class Hosts { Any, OneShot, Stopping, Fresh };  // Fresh: stopping, each time in a fresh instance
struct KnownFault {
    const char* name;
    Fault fault;
    Hosts hosts;
    bool persistentOnly;             // only where the fault persists
    std::vector<std::string> signs;  // each violation begins with one of these
};
const std::vector<std::string> neverEnds = {"runaway", "no end break after", "the reading stops without end break",
                                            "work over the budget"};
const std::vector<KnownFault>& knownFaults() {
    // Faults found by this sweep are mended at their cause and kept as the
    // regression tests below; a new one is listed here only while it is open.
    static const std::vector<KnownFault> known = {};
    return known;
}

const KnownFault* knownFaultOf(const FaultPlan& plan, const HostBehaviour& host,
                               const std::vector<std::string>& problems) {
    if (problems.empty()) return nullptr;
    const Hosts mode = host.stopEvery == 0 ? Hosts::OneShot : host.resumeFresh ? Hosts::Fresh : Hosts::Stopping;
    for (const KnownFault& k : knownFaults()) {
        if (k.fault != plan.fault || (k.persistentOnly && !plan.persist)) continue;
        if (k.hosts != Hosts::Any && k.hosts != mode && !(k.hosts == Hosts::Stopping && mode == Hosts::Fresh))
            continue;
        bool all = true;
        for (const std::string& p : problems) {
            bool signed_ = false;
            for (const std::string& sign : k.signs) signed_ = signed_ || p.rfind(sign, 0) == 0;
            all = all && signed_;
        }
        if (all) return &k;
    }
    return nullptr;
}

struct Totals {
    uint64_t runs = 0, injected = 0, files = 0, corpus = 0;
    std::map<std::string, uint64_t> known;  // runs per known fault
};
Totals totals;

class PrintTotals : public ::testing::Environment {
    void TearDown() override {
        std::string known;
        for (const auto& [name, runs] : totals.known) known += " known:" + name + "=" + std::to_string(runs);
        std::printf("fault sweep: runs=%llu faults=%llu files=%llu corpus=%llu mode=%s%s\n",
                    static_cast<unsigned long long>(totals.runs), static_cast<unsigned long long>(totals.injected),
                    static_cast<unsigned long long>(totals.files), static_cast<unsigned long long>(totals.corpus),
                    config().whole ? "whole" : ("sample" + std::to_string(config().perKind)).c_str(), known.c_str());
    }
};
const auto* const printer = ::testing::AddGlobalTestEnvironment(new PrintTotals);

const std::vector<NamedFile>& files() {
    static const std::vector<NamedFile> all = robustness::sweepFiles();
    return all;
}

// The faults tried at a call of each kind: once, and from it on. A stop
// answered by PutBreak is tried only where the host does not stop anyway.
struct Trial {
    Fault fault;
    bool persist;
};
std::vector<Trial> trialsFor(HostCall call, bool stopping) {
    switch (call) {
        case HostCall::Read:
            return {{Fault::ReadFails, false}, {Fault::ReadShort, false}, {Fault::ReadFails, true},
                    {Fault::ReadShort, true},  {Fault::StreamGone, true}};
        case HostCall::Seek: return {{Fault::SeekFails, false}, {Fault::SeekFails, true}, {Fault::StreamGone, true}};
        case HostCall::Tell:
            return {{Fault::TellFails, false}, {Fault::TellMinusOne, false}, {Fault::TellFails, true},
                    {Fault::TellMinusOne, true}, {Fault::StreamGone, true}};
        case HostCall::Alloc: return {{Fault::AllocRefused, false}, {Fault::AllocRefused, true}};
        case HostCall::Lock: return {{Fault::LockRefused, false}, {Fault::LockRefused, true}};
        case HostCall::Break:
            if (stopping) return {};
            return {{Fault::BreakStops, false}, {Fault::BreakStops, true}};
        case HostCall::Unlock:
        case HostCall::Free: return {};  // they answer nothing
    }
    return {};
}

uint64_t nameHash(const std::string& name) {
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : name) h = (h ^ c) * 1099511628211ull;
    return h;
}

// The indices tried: all of them, or a few of each call kind.
std::vector<uint64_t> chosenIndices(const std::vector<HostCall>& log, const std::string& name, int hostIndex,
                                    bool stopping) {
    std::vector<uint64_t> chosen;
    if (config().whole) {
        for (uint64_t k = 0; k < log.size(); ++k) chosen.push_back(k);
        return chosen;
    }
    std::mt19937_64 random(nameHash(name) ^ (config().seed * 0x9E3779B97F4A7C15ull) ^ uint64_t(hostIndex));
    std::set<uint64_t> picked;
    for (uint8_t kind = 0; kind <= uint8_t(HostCall::Break); ++kind) {
        std::vector<uint64_t> ofKind;
        for (uint64_t k = 0; k < log.size(); ++k)
            if (uint8_t(log[k]) == kind) ofKind.push_back(k);
        if (ofKind.empty() || trialsFor(HostCall(kind), stopping).empty()) continue;
        for (int i = 0; i < config().perKind && i < int(ofKind.size()); ++i)
            picked.insert(ofKind[std::uniform_int_distribution<size_t>(0, ofKind.size() - 1)(random)]);
    }
    return {picked.begin(), picked.end()};
}

struct Balance {
    int live, locked, errors;
    static Balance now() {
        const HostServices& s = services();
        return {s.liveBlocks, s.lockedBlocks, s.lockErrors};
    }
    bool operator==(const Balance& o) const { return live == o.live && locked == o.locked && errors == o.errors; }
};

// One run under a fault: what went wrong, or nothing.
std::vector<std::string> faultRun(const Bytes& file, const HostBehaviour& host, FaultPlan plan,
                                  const CheckedSession& clean, uint64_t cleanCalls, uint64_t firstStreamCall) {
    plan.logging = false;
    // More than any ending run makes: a fault that makes the host stop after
    // every frame costs a few calls per frame more than the clean run, and a
    // stream that cannot seek may have the walk find a frame header in every
    // ten bytes of the file.
    plan.limit = 8 * cleanCalls + 2 * file.size() + 1024;
    const Balance before = Balance::now();
    CheckedSession run;
    {
        FaultScope scope(plan);
        run = runChecked(file, host);
    }
    totals.runs++;
    totals.injected += plan.injected;

    std::vector<std::string> problems;
    if (plan.injected == 0) problems.push_back("the fault was never injected: the calls differ from the clean run's");
    if (run.noInstance) {
        // Only a fault in VwAllocProc itself may cost the instance, and it leaves no block behind.
        if (plan.at >= firstStreamCall)
            problems.push_back("VwAllocProc answered null though the fault came after it");
        if (!(Balance::now() == before)) problems.push_back("a refused instance record left host memory behind");
        return problems;
    }
    problems = run.violations;
    if (run.result.reopenFailures) {
        // A fresh instance that cannot open the file again (its record refused,
        // or the stream failing) ends the reading there: the host's lot.
        problems.erase(std::remove_if(problems.begin(), problems.end(),
                                      [](const std::string& p) {
                                          return p == "the fresh instance does not open the file again" ||
                                                 p == "the reading stops without end break";
                                      }),
                       problems.end());
    }
    if (plan.runaway)
        problems.insert(problems.begin(), "runaway: over " + std::to_string(plan.limit) +
                                              " host calls, the clean run made " + std::to_string(cleanCalls));
    if (plan.fault == Fault::BreakStops) {
        std::string difference = firstDifference(clean.result.calls, run.result.calls);
        if (!difference.empty()) problems.push_back("a stop changed the output: " + difference);
    }
    return problems;
}

std::string testName(const ::testing::TestParamInfo<size_t>& info) {
    std::string name;
    for (char c : files()[info.param].name) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

std::vector<size_t> fileIndices() {
    std::vector<size_t> i(files().size());
    for (size_t k = 0; k < i.size(); ++k) i[k] = k;
    return i;
}

class FaultSweep : public ::testing::TestWithParam<size_t> {};

TEST_P(FaultSweep, EveryHostCallFailingKeepsTheInvariants) {
    const NamedFile& f = files()[GetParam()];
    totals.files++;
    if (f.name.rfind("corpus/", 0) == 0) totals.corpus++;
    int failures = 0;
    const HostBehaviour hosts[] = {HostBehaviour{}, HostBehaviour{}.stoppingEvery(1),
                                   HostBehaviour{}.stoppingEvery(1).resumingFresh()};
    for (int h = 0; h < 3; ++h) {
        const HostBehaviour& host = hosts[h];
        const int stopEvery = host.stopEvery;
        FaultPlan counting;
        CheckedSession clean;
        {
            FaultScope scope(counting);
            clean = runChecked(f.bytes, host);
        }
        ASSERT_TRUE(clean.ok()) << f.name << ", " << host.describe() << ", no fault:\n" << clean.report();
        const std::vector<HostCall>& log = counting.log;
        uint64_t firstStreamCall = log.size();
        for (uint64_t k = 0; k < log.size(); ++k)
            if (log[k] == HostCall::Read || log[k] == HostCall::Seek || log[k] == HostCall::Tell) {
                firstStreamCall = k;
                break;
            }

        for (uint64_t k : chosenIndices(log, f.name, h, stopEvery != 0)) {
            for (const Trial& trial : trialsFor(log[k], stopEvery != 0)) {
                FaultPlan plan;
                plan.fault = trial.fault;
                plan.at = k;
                plan.persist = trial.persist;
                std::vector<std::string> problems = faultRun(f.bytes, host, plan, clean, log.size(), firstStreamCall);
                if (problems.empty()) continue;
                std::string text;
                for (const std::string& p : problems) text += p + "\n";
                if (const KnownFault* known = knownFaultOf(plan, host, problems)) {
                    totals.known[known->name]++;
                    if (config().showKnown)
                        std::printf("known fault %s: %s, %s, %s:\n%s", known->name, f.name.c_str(),
                                    host.describe().c_str(), plan.describe().c_str(), text.c_str());
                    continue;
                }
                ADD_FAILURE() << f.name << ", " << host.describe() << ", " << plan.describe() << " ("
                              << hostCallName(log[k]) << " of " << log.size() << " host calls):\n"
                              << text;
                if (++failures == 5) return;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Files, FaultSweep, ::testing::ValuesIn(fileIndices()), testName);

TEST(FaultSweepCorpus, IsPresent) {
    if (corpusFiles().empty()) GTEST_SKIP() << "no corpus at " << VS_CORPUS_DIR << "; built files only";
    SUCCEED() << corpusFiles().size() << " corpus files swept";
}

// The smallest cases of the known faults, disabled until the filter is
// mended (see knownFaults()): each call of one kind of a small file failing in turn.
void expectEachCallSurvives(const Bytes& file, HostCall kind, Fault fault, bool persist, const HostBehaviour& host) {
    FaultPlan counting;
    {
        FaultScope scope(counting);
        CheckedSession clean = runChecked(file, host);
        ASSERT_TRUE(clean.ok()) << clean.report();
    }
    for (uint64_t k = 0; k < counting.log.size(); ++k) {
        if (counting.log[k] != kind) continue;
        FaultPlan plan;
        plan.fault = fault;
        plan.at = k;
        plan.persist = persist;
        plan.logging = false;
        plan.limit = 8 * counting.log.size() + 2 * file.size() + 1024;
        CheckedSession run;
        {
            FaultScope scope(plan);
            run = runChecked(file, host);
        }
        EXPECT_FALSE(plan.runaway) << host.describe() << ", " << plan.describe() << ": over " << plan.limit
                                   << " host calls";
        EXPECT_TRUE(run.ok()) << host.describe() << ", " << plan.describe() << ":\n" << run.report();
    }
}

// A stream whose Tell fails from some call on, the host stopping after every
// frame: the reading must end. The fault: a stop took the position to resume
// from Tell alone; a failing Tell left it 0, so the next read started over at
// the tag header, for ever. A stop now keeps the position the walk counted.
TEST(FaultRegressions, StopWithFailingTellNeverEnds) {
    expectEachCallSurvives(tag(3, text("TIT2", "A"), text("TPE1", "B")), HostCall::Tell, Fault::TellFails, true,
                           HostBehaviour{}.stoppingEvery(1));
}

// A tag without frames, its Tell failing from the tag header on: the read
// must return. The fault: the tag's end was the position told after its
// header plus its size; a failing Tell made that 0, so the same tag was found
// at 0 again and again inside one VwStreamRead. The end is now counted from
// where the header was read.
TEST(FaultRegressions, EmptyTagWithFailingTellNeverReturns) {
    expectEachCallSurvives(tag(3), HostCall::Tell, Fault::TellFails, true, HostBehaviour{});
}

// A stream that cannot seek from some call on, the host stopping after every
// frame and going on in a fresh instance over a fresh stream: the reading
// must end. The fault: each resumed read's seek failed and the frame walk
// took its position from Tell, where the fresh stream stood after the open,
// so every instance found the same frame. The walk now starts from the saved
// position and counts on from it.
TEST(FaultRegressions, ResumeWithFailingSeekNeverEnds) {
    expectEachCallSurvives(tag(3, text("TIT2", "A"), text("TPE1", "B")), HostCall::Seek, Fault::SeekFails, true,
                           HostBehaviour{}.stoppingEvery(1).resumingFresh());
}

// A frame that claims a megabyte in a file of 29 bytes, each Tell in turn
// answering -1 once: the filter must still hold and ask no more than the
// file holds. The fault: a large body was measured against a Tell at the end
// of the stream, and -1 made the stream look endless. A Tell that reports a
// failure now tells nothing: no more is held than what was read.
TEST(FaultRegressions, TellOfMinusOneAtTheEndHoldsTheWholeClaim) {
    expectEachCallSurvives(tag(4, frameWithSize("PRIV", synchsafe32(1 << 20), bytesOf("owner") + Bytes{0, 1, 2, 3})),
                           HostCall::Tell, Fault::TellMinusOne, false, HostBehaviour{});
}

}  // namespace
