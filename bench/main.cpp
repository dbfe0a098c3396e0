// The filter against TagLib, libid3tag and the least the host protocol
// allows, on the same bytes held in memory, in one process.
//
//   vs_bench [--smoke] [--corpus=DIR] [--library-files=N] [benchmark flags]
//   vs_bench --measure=WORKLOAD/SIDE     one pass for callgrind (instructions.sh);
//       WORKLOAD: library, corpus, frames:N, pictures:SIZE (16K, 1M); SIDE: filter, taglib, id3tag, limit
//
// Each benchmark case is one pass of one side over every file of one
// workload. Before timing, an untimed pass per side counts heap allocations
// (this program's malloc), host blocks and peak memory, and the filter's
// pass counts the output calls per file that the limit then makes.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <valgrind/callgrind.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "heap_count.h"
#include "host.h"
#include "workloads.h"
#ifdef VS_BENCH_PEERS
#include "peers.h"
#endif

namespace bench {
namespace {

enum Side { FilterSide, TaglibSide, Id3tagSide, LimitSide, SideCount };

const char* sideName(int side) {
    switch (side) {
        case FilterSide: return sizeof(void*) == 4 ? "filter32" : "filter64";
        case TaglibSide: return "taglib";
        case Id3tagSide: return "id3tag";
        default: return "limit";
    }
}

bool sideBuilt(int side) {
#ifdef VS_BENCH_PEERS
    (void)side;
    return true;
#else
    return side == FilterSide || side == LimitSide;
#endif
}

// What the untimed pass of one side found, per file of the workload.
struct SideStats {
    double mallocs = 0;       // heap allocations per file
    double blocks = 0;        // host blocks per file (the filter's instance record is one)
    double blockBytes = 0;    // bytes of those blocks per file
    double units = 0;         // characters delivered per file; output calls for the limit
    uint64_t peakBytes = 0;   // most heap + host-block bytes held for one file
    double seconds = -1;      // one timed pass over the workload
};

struct Prepared {
    Workload work;
    std::vector<uint64_t> filterCalls;  // output calls per file, counted on the filter
    std::unique_ptr<Limit> limit;  // its buffer made and touched before any pass
    SideStats stats[SideCount];
#ifdef VS_BENCH_PEERS
    std::unique_ptr<TaglibReader> taglib;
#endif
};

Filter filter;
volatile uint64_t sink;

// One side over one file; answers the characters it delivered.
uint64_t runOne(int side, Prepared& p, size_t i) {
    const BenchFile& f = p.work.files[i];
    switch (side) {
        case FilterSide: {
            uint64_t before = output().chars;
            filter.run(f.bytes.data(), uint32_t(f.bytes.size()));
            return output().chars - before;
        }
#ifdef VS_BENCH_PEERS
        case TaglibSide: return p.taglib->run(i);
        case Id3tagSide: return id3tagRun(f);
#endif
        case LimitSide:
            p.limit->run(f.bytes.data(), uint32_t(f.bytes.size()), f.v2Bytes, f.trailerBytes, p.filterCalls[i]);
            return p.filterCalls[i];
        default: return 0;
    }
}

// One pass over every file: what the benchmark times and callgrind counts.
__attribute__((noinline)) void pass(int side, Prepared& p) {
    uint64_t units = 0;
    for (size_t i = 0; i < p.work.files.size(); ++i) units += runOne(side, p, i);
    sink = sink + units;
}

void countPass(int side, Prepared& p) {
    const size_t n = p.work.files.size();
    if (n == 0) return;
    SideStats& s = p.stats[side];
    uint64_t units = 0;
    const uint64_t blocksBefore = blocks().allocations, blockBytesBefore = blocks().bytes;
    heap::start();
    auto& h = heap::counters();
    for (size_t i = 0; i < n; ++i) {
        const int64_t heapBase = h.liveBytes;
        h.peakBytes = h.liveBytes;
        const uint64_t blockBase = blocks().liveBytes;
        blocks().peakBytes = blocks().liveBytes;
        const uint64_t callsBefore = output().calls;
        units += runOne(side, p, i);
        if (side == FilterSide) p.filterCalls[i] = output().calls - callsBefore;
        uint64_t peak = uint64_t(std::max<int64_t>(0, h.peakBytes - heapBase)) + (blocks().peakBytes - blockBase);
        if (side == LimitSide) peak = p.work.files[i].tagBytes();  // the buffer it copies into
        s.peakBytes = std::max(s.peakBytes, peak);
    }
    heap::stop();
    s.mallocs = double(h.allocations) / double(n);
    s.blocks = double(blocks().allocations - blocksBefore) / double(n);
    s.blockBytes = double(blocks().bytes - blockBytesBefore) / double(n);
    s.units = double(units) / double(n);
}

Prepared* prepare(Workload w) {
    auto* p = new Prepared;
    p->work = std::move(w);
    p->filterCalls.assign(p->work.files.size(), 0);
    uint32_t largestTag = 0;
    for (const auto& f : p->work.files) largestTag = std::max(largestTag, f.tagBytes());
    p->limit.reset(new Limit(largestTag));
#ifdef VS_BENCH_PEERS
    p->taglib.reset(new TaglibReader(p->work.files));
#endif
    return p;
}

// ------------------------------------------------------------- printing

std::string duration(double seconds) {
    char text[32];
    if (seconds < 0) return "-";
    if (seconds < 1e-6)
        std::snprintf(text, sizeof text, "%.1f ns", seconds * 1e9);
    else if (seconds < 1e-3)
        std::snprintf(text, sizeof text, "%.2f us", seconds * 1e6);
    else if (seconds < 1)
        std::snprintf(text, sizeof text, "%.2f ms", seconds * 1e3);
    else
        std::snprintf(text, sizeof text, "%.2f s", seconds);
    return text;
}

std::string number(double v, int decimals = 2) {
    if (v < 0 || std::isnan(v)) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, v);
    return text;
}

void printWorkloadTable(const Prepared& p) {
    const Workload& w = p.work;
    const double files = double(w.files.size());
    std::printf("\n== %s: %s; %.2f MB of tag bytes\n", w.name.c_str(), w.describe.c_str(), double(w.tagBytes) / 1e6);
    std::printf("%-9s %12s %10s %12s %12s %14s %10s %11s\n", "side", "time/file", "MB/s", "malloc/file",
                "blocks/file", "block KB/file", "peak KB", "units/file");
    for (int side = 0; side < SideCount; ++side) {
        if (!sideBuilt(side)) continue;
        const SideStats& s = p.stats[side];
        const double perFile = s.seconds < 0 ? -1 : s.seconds / files;
        const double rate = s.seconds <= 0 ? -1 : double(w.tagBytes) / s.seconds / 1e6;
        std::printf("%-9s %12s %10s %12s %12s %14s %10s %11s\n", sideName(side), duration(perFile).c_str(),
                    number(rate, 1).c_str(), number(s.mallocs).c_str(), number(s.blocks).c_str(),
                    number(s.blockBytes / 1024, 1).c_str(), number(double(s.peakBytes) / 1024, 1).c_str(),
                    number(s.units, 1).c_str());
    }
}

double perFileSeconds(const Prepared& p, int side) {
    const SideStats& s = p.stats[side];
    return s.seconds < 0 || p.work.files.empty() ? -1 : s.seconds / double(p.work.files.size());
}

double ratio(double a, double b) { return a > 0 && b > 0 ? a / b : -1; }

// Max over min of the net cost per unit (frame or picture byte) over the
// cases that scale, or -1 when some case was not timed.
double spread(const std::vector<Prepared*>& series, int side, double unitScale) {
    const Prepared* base = nullptr;
    for (const Prepared* p : series)
        if (p->work.baseline) base = p;
    double lo = 1e300, hi = 0;
    for (const Prepared* p : series) {
        if (p->work.baseline) continue;
        double t = perFileSeconds(*p, side), b = base ? perFileSeconds(*base, side) : 0;
        if (t < 0 || b < 0) return -1;
        double net = (t - b) / (double(p->work.scale) / unitScale);
        lo = std::min(lo, net);
        hi = std::max(hi, net);
    }
    return lo > 0 && hi > 0 ? hi / lo : -1;
}

void printSeries(const char* title, const char* unit, double unitScale, const std::vector<Prepared*>& series,
                 bool bytesLabel) {
    if (series.empty()) return;
    const Prepared* base = nullptr;
    for (const Prepared* p : series)
        if (p->work.baseline) base = p;
    std::printf("\n== %s: %s (net: less the case with none)\n", title, unit);
    std::printf("%-9s", bytesLabel ? "picture" : "frames");
    for (int side = 0; side < SideCount; ++side)
        if (sideBuilt(side)) std::printf(" %24s", sideName(side));
    std::printf(" %13s\n", "filter/limit");
    for (const Prepared* p : series) {
        if (p->work.baseline) continue;
        std::printf("%-9s", bytesLabel ? sizeLabel(p->work.scale).c_str() : std::to_string(p->work.scale).c_str());
        for (int side = 0; side < SideCount; ++side) {
            if (!sideBuilt(side)) continue;
            double t = perFileSeconds(*p, side), b = base ? perFileSeconds(*base, side) : 0;
            double units = double(p->work.scale) / unitScale;
            std::string cell = t < 0 ? "-" : number(t * 1e9 / units, 2) + " (" + number((t - b) * 1e9 / units, 2) + ")";
            std::printf(" %24s", cell.c_str());
        }
        double f = perFileSeconds(*p, FilterSide), l = perFileSeconds(*p, LimitSide);
        double fb = base ? perFileSeconds(*base, FilterSide) : 0, lb = base ? perFileSeconds(*base, LimitSide) : 0;
        std::printf(" %13s\n", f < 0 || l < 0 || fb < 0 || lb < 0 ? "-" : number(ratio(f - fb, l - lb)).c_str());
    }
    std::printf("%-9s", "spread");
    for (int side = 0; side < SideCount; ++side)
        if (sideBuilt(side)) std::printf(" %24s", number(spread(series, side, unitScale)).c_str());
    std::printf("   (max/min of net; filter/limit: net against net)\n");
}

void printTargets(const Prepared* library, const std::vector<Prepared*>& frames, const std::vector<Prepared*>& pictures) {
    std::printf("\n== targets (informational; nothing is asserted)\n");
    auto line = [](const char* what, double value, const char* target, bool met) {
        std::printf("%-58s %10s   target %-8s %s\n", what, number(value).c_str(), target,
                    value < 0 ? "not measured" : met ? "met" : "not met");
    };
    if (library) {
        const double f = library->stats[FilterSide].seconds;
        if (sideBuilt(TaglibSide)) {
            double t = ratio(library->stats[TaglibSide].seconds, f), i = ratio(library->stats[Id3tagSide].seconds, f);
            line("vs_taglib (TagLib time / filter time, library)", t, ">= 5", t >= 5);
            line("vs_id3tag (libid3tag time / filter time, library)", i, ">= 2", i >= 2);
        }
        double l = ratio(f, library->stats[LimitSide].seconds);
        line("vs_limit (filter time / limit time, library)", l, "<= 1.5", l > 0 && l <= 1.5);
    }
    // Heap and blocks: frames series (all frames small), pictures (one large frame each).
    double smallMallocs = 0, smallBlocks = 0;
    bool anySmall = false;
    for (const Prepared* p : frames) {
        smallMallocs = std::max(smallMallocs, p->stats[FilterSide].mallocs);
        smallBlocks = std::max(smallBlocks, p->stats[FilterSide].blocks - 1);  // less the instance record
        anySmall = true;
    }
    if (anySmall) {
        line("filter heap allocations per file, frames <= 16,383 bytes", smallMallocs, "0", smallMallocs == 0);
        line("filter host blocks per file besides the instance record", smallBlocks, "0", smallBlocks == 0);
    }
    for (const Prepared* p : pictures) {
        if (p->work.baseline) continue;
        const BenchFile& f = p->work.files[0];
        const SideStats& s = p->stats[FilterSide];
        double frameBlocks = s.blocks - 1, frameBytes = s.blockBytes - double(sizeof(Id3Proc));
        std::string what = "filter blocks for a " + sizeLabel(p->work.scale) + " picture (" +
                           std::to_string(f.largeFrames) + " of " + std::to_string(f.largeFrameBytes) + " B)";
        line(what.c_str(), frameBlocks, "1", frameBlocks == f.largeFrames && frameBytes == double(f.largeFrameBytes) &&
                                                 s.mallocs == 0);
    }
    double fs = spread(frames, FilterSide, 1);
    line("filter time per frame, max/min over 10..10,000 frames (net)", fs, "<= 1.2", fs > 0 && fs <= 1.2);
    double ps = spread(pictures, FilterSide, 1);
    line("filter time per picture byte, max/min over 16K..16M (net)", ps, "<= 1.2", ps > 0 && ps <= 1.2);
}

// Collects the timed runs while printing them as usual. With repetitions,
// a case's time is the median of its runs.
class Collector : public benchmark::ConsoleReporter {
public:
    Collector() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            if (r.error_occurred || r.iterations <= 0) continue;
            const double perIteration = r.real_accumulated_time / double(r.iterations);
            if (r.run_type == Run::RT_Iteration)
                runs_[r.run_name.function_name].push_back(perIteration);
            else if (r.aggregate_name == "median")
                medians_[r.run_name.function_name] = perIteration;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // Seconds per iteration of a case, or -1 when it did not run.
    double seconds(const std::string& name) const {
        if (auto m = medians_.find(name); m != medians_.end()) return m->second;
        auto r = runs_.find(name);
        if (r == runs_.end() || r->second.empty()) return -1;
        std::vector<double> sorted = r->second;
        std::sort(sorted.begin(), sorted.end());
        const size_t n = sorted.size();
        return n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
    }

private:
    std::map<std::string, std::vector<double>> runs_;
    std::map<std::string, double> medians_;
};

struct Options {
    bool smoke = false;
    std::string corpus = VS_BENCH_CORPUS;
    int libraryFiles = -1;
    std::string measure;  // WORKLOAD/SIDE
};

bool takeOption(const char* arg, const char* name, std::string& value) {
    size_t n = std::strlen(name);
    if (std::strncmp(arg, name, n) != 0 || arg[n] != '=') return false;
    value = arg + n + 1;
    return true;
}

// One instrumented pass for callgrind; everything before it runs with
// instrumentation off (valgrind --instr-atstart=no).
int measureOnly(const Options& o, const WorkloadSizes& sizes) {
    size_t slash = o.measure.find('/');
    std::string workload = o.measure.substr(0, slash), sideText = slash == std::string::npos ? "" : o.measure.substr(slash + 1);
    int side = -1;
    for (int s = 0; s < SideCount; ++s)
        if (sideText == sideName(s) || (s == FilterSide && sideText == "filter")) side = s;
    if (side < 0 || !sideBuilt(side)) {
        std::fprintf(stderr, "vs_bench: --measure=%s: no such side in this build\n", o.measure.c_str());
        return 2;
    }
    Workload w;
    if (workload == "library") {
        w = makeLibrary(sizes.libraryFiles);
    } else if (workload == "corpus") {
        bool found = false;
        w = loadCorpus(o.corpus, found);
        if (!found) {
            std::printf("measure: corpus skipped (%s not found)\n", o.corpus.c_str());
            return 0;
        }
    } else if (workload.rfind("frames:", 0) == 0) {
        w = makeFrameSeries(std::strtoull(workload.c_str() + 7, nullptr, 10));
    } else if (workload.rfind("pictures:", 0) == 0) {
        char* unit = nullptr;
        uint64_t n = std::strtoull(workload.c_str() + 9, &unit, 10);
        w = makePictureSeries(*unit == 'M' ? n << 20 : *unit == 'K' ? n << 10 : n);
    } else {
        std::fprintf(stderr, "vs_bench: --measure=%s: workload is library, corpus, frames:N or pictures:SIZE\n",
                     o.measure.c_str());
        return 2;
    }
    std::unique_ptr<Prepared> p(prepare(std::move(w)));
    countPass(FilterSide, *p);  // output calls for the limit, and a warm-up
    pass(side, *p);
    CALLGRIND_START_INSTRUMENTATION;
    pass(side, *p);
    CALLGRIND_STOP_INSTRUMENTATION;
    std::printf("measure: %s %s files=%zu tagbytes=%llu\n", p->work.name.c_str(), sideName(side),
                p->work.files.size(), (unsigned long long)p->work.tagBytes);
    return 0;
}

int run(int argc, char** argv) {
    Options o;
    std::vector<char*> rest{argv[0]};
    for (int i = 1; i < argc; ++i) {
        std::string value;
        if (std::strcmp(argv[i], "--smoke") == 0)
            o.smoke = true;
        else if (takeOption(argv[i], "--corpus", value))
            o.corpus = value;
        else if (takeOption(argv[i], "--library-files", value))
            o.libraryFiles = std::atoi(value.c_str());
        else if (takeOption(argv[i], "--measure", value))
            o.measure = value;
        else
            rest.push_back(argv[i]);
    }
    WorkloadSizes sizes = o.smoke ? WorkloadSizes::smoke() : WorkloadSizes{};
    if (o.libraryFiles > 0) sizes.libraryFiles = o.libraryFiles;

    std::string error;
    if (!filter.load(VS_BENCH_LIBRARY, error)) {
        std::fprintf(stderr, "vs_bench: %s\n", error.c_str());
        return 2;
    }
    if (!o.measure.empty()) return measureOnly(o, sizes);

    int restCount = int(rest.size());
    benchmark::Initialize(&restCount, rest.data());
    if (benchmark::ReportUnrecognizedArguments(restCount, rest.data())) return 2;

    std::vector<std::unique_ptr<Prepared>> all;
    Prepared* library = nullptr;
    std::vector<Prepared*> frames, pictures;
    auto add = [&](Workload w) {
        all.emplace_back(prepare(std::move(w)));
        return all.back().get();
    };
    library = add(makeLibrary(sizes.libraryFiles));
    bool corpusFound = false;
    Workload corpus = loadCorpus(o.corpus, corpusFound);
    if (corpusFound)
        add(std::move(corpus));
    else
        std::printf("corpus: skipped (%s not found)\n", o.corpus.c_str());
    for (uint64_t n : sizes.frameCounts) frames.push_back(add(makeFrameSeries(n)));
    for (uint64_t n : sizes.pictureSizes) pictures.push_back(add(makePictureSeries(n)));

    std::map<std::string, std::pair<Prepared*, int>> cases;
    for (auto& owned : all) {
        Prepared* p = owned.get();
        for (int side = 0; side < SideCount; ++side) {
            if (!sideBuilt(side)) continue;
            countPass(side, *p);  // the filter first: the limit needs its output calls
            std::string name = p->work.name + "/" + sideName(side);
            cases[name] = {p, side};
            auto* b = benchmark::RegisterBenchmark(name.c_str(), [p, side](benchmark::State& state) {
                for (auto _ : state) pass(side, *p);
                state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(p->work.files.size()));
                state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(p->work.tagBytes));
            });
            b->UseRealTime()->Unit(benchmark::kMicrosecond);
            if (o.smoke) b->Iterations(1);
        }
    }

    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    benchmark::Shutdown();
    for (const auto& [name, where] : cases) where.first->stats[where.second].seconds = collector.seconds(name);

    std::printf("\nunits/file: characters delivered (the filter's PutChar and PutSpecialChar calls, the peers'\n"
                "decoded characters); for the limit, the output calls it makes. blocks/file: host blocks from\n"
                "SYSNativeAlloc, the filter's instance record included. peak KB: most heap and host-block\n"
                "memory held for one file (for the limit, the buffer it copies into).\n");
    for (auto& p : all) printWorkloadTable(*p);
    printSeries("frames per tag", "ns per frame", 1, frames, false);
    printSeries("picture size", "ns per KB of picture", 1024, pictures, true);
    printTargets(library, frames, pictures);

    const double f = library->stats[FilterSide].seconds;
    const double vsLimit = ratio(f, library->stats[LimitSide].seconds);
    if (sideBuilt(TaglibSide)) {
        std::printf("summary: vs_taglib=%s vs_id3tag=%s vs_limit=%s\n",
                    number(ratio(library->stats[TaglibSide].seconds, f)).c_str(),
                    number(ratio(library->stats[Id3tagSide].seconds, f)).c_str(), number(vsLimit).c_str());
    } else {
        std::printf("summary (%s, no peers in this build): vs_limit=%s\n", sideName(FilterSide), number(vsLimit).c_str());
    }
    return 0;
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv) { return bench::run(argc, argv); }
