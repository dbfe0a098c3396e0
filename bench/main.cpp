// The filter against TagLib, libid3tag and the least the host protocol
// allows, in one process: on the same bytes held in memory, and on the
// generated library written to a directory, where each reader opens each
// file by its path with its own usual I/O.
//
//   vs_bench [--smoke] [--corpus=DIR] [--library-files=N] [--disk-dir=DIR] [benchmark flags]
//   vs_bench --measure=WORKLOAD/SIDE     one pass for callgrind (instructions.sh);
//       WORKLOAD: library, disk, corpus, corpus-disk, frames:N, pictures:SIZE (16K, 1M);
//       SIDE: filter, taglib, id3tag, limit
//   vs_bench --write-tree=DIR [--library-files=N] [--picture-bytes=N]
//       writes the library's first N files under DIR and ends (bench/vs_tools.sh)
//
// Each benchmark case is one pass of one side over every file of one
// workload. Before timing, an untimed pass per side counts heap allocations
// (this program's malloc), host blocks, peak memory and the bytes read (the
// stream's counters for the filter and the limit, the process's read
// counters for every side on disk), and the filter's pass counts the output
// calls per file that the limit then makes.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>
#include <valgrind/callgrind.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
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
    // Per file, -1 where not measured. The stream's counters (filter, limit):
    double streamBytes = -1, streamReads = -1, streamSeeks = -1, streamTells = -1;
    // The process's read counters, on disk: bytes read(2) and its relatives
    // delivered, and the number of those calls.
    double rchar = -1, syscr = -1;
    // The bytes the side read: its stream's, else the process's.
    double bytesRead() const { return streamBytes >= 0 ? streamBytes : rchar; }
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

// The first file on disk that a side could not open; the run then fails.
std::string openFailure;

void noteOpenFailure(int side, const BenchFile& f) {
    if (openFailure.empty())
        openFailure = f.path + ": " + sideName(side) + " cannot open it: " + std::strerror(errno ? errno : EIO);
}

// One side over one file; answers the characters it delivered.
uint64_t runOne(int side, Prepared& p, size_t i) {
    const BenchFile& f = p.work.files[i];
    const bool disk = p.work.onDisk;
    switch (side) {
        case FilterSide: {
            uint64_t before = output().chars;
            if (!disk)
                filter.run(f.bytes.data(), uint32_t(f.bytes.size()));
            else if (filter.runFile(f.path.c_str()) == -1001)
                noteOpenFailure(side, f);
            return output().chars - before;
        }
#ifdef VS_BENCH_PEERS
        case TaglibSide:
        case Id3tagSide: {
            if (!disk) return side == TaglibSide ? p.taglib->run(i) : id3tagRun(f);
            int64_t chars = side == TaglibSide ? taglibFileRun(f.path.c_str()) : id3tagFileRun(f.path.c_str());
            if (chars < 0) noteOpenFailure(side, f);
            return chars < 0 ? 0 : uint64_t(chars);
        }
#endif
        case LimitSide:
            if (!disk)
                p.limit->run(f, p.filterCalls[i]);
            else if (!p.limit->runFile(f.path.c_str(), f.needed, p.filterCalls[i]))
                noteOpenFailure(side, f);
            return p.filterCalls[i];
        default: return 0;
    }
}

// The process's read counters from /proc/self/io: rchar (bytes delivered by
// read(2) and its relatives, whatever the page cache held) and syscr (the
// number of those calls); -1 where the kernel does not tell. Reading them is
// a read itself; ioDelta drops what one reading adds.
struct IoCounters {
    int64_t rchar = -1, syscr = -1;
};

IoCounters readIo() {
    static const int fd = ::open("/proc/self/io", O_RDONLY | O_CLOEXEC);
    IoCounters c;
    char text[1024];
    const ssize_t n = fd < 0 ? -1 : ::pread(fd, text, sizeof text - 1, 0);
    if (n <= 0) return c;
    text[n] = 0;
    const char* r = std::strstr(text, "rchar:");
    const char* k = std::strstr(text, "syscr:");
    if (r && k) {
        c.rchar = std::strtoll(r + 6, nullptr, 10);
        c.syscr = std::strtoll(k + 6, nullptr, 10);
    }
    return c;
}

IoCounters ioDelta(const IoCounters& before, const IoCounters& after) {
    static const IoCounters reading = [] {
        IoCounters a = readIo(), b = readIo();
        return IoCounters{b.rchar - a.rchar, b.syscr - a.syscr};
    }();
    if (before.rchar < 0 || after.rchar < 0) return IoCounters{};
    return IoCounters{std::max<int64_t>(0, after.rchar - before.rchar - reading.rchar),
                      std::max<int64_t>(0, after.syscr - before.syscr - reading.syscr)};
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
    const StreamCounts streamBefore = streamCounts();
    ioDelta({}, {});  // the cost of a reading is measured before the first one counts
    const IoCounters ioBefore = readIo();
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
        if (side == LimitSide) peak = p.work.files[i].neededBytes;  // the buffer it copies into
        s.peakBytes = std::max(s.peakBytes, peak);
    }
    heap::stop();
    const IoCounters io = ioDelta(ioBefore, readIo());
    if (side == FilterSide || side == LimitSide) {
        const StreamCounts& c = streamCounts();
        s.streamBytes = double(c.bytes - streamBefore.bytes) / double(n);
        s.streamReads = double(c.reads - streamBefore.reads) / double(n);
        s.streamSeeks = double(c.seeks - streamBefore.seeks) / double(n);
        s.streamTells = double(c.tells - streamBefore.tells) / double(n);
    }
    if (p.work.onDisk && io.rchar >= 0) {
        s.rchar = double(io.rchar) / double(n);
        s.syscr = double(io.syscr) / double(n);
    }
    s.mallocs = double(h.allocations) / double(n);
    s.blocks = double(blocks().allocations - blocksBefore) / double(n);
    s.blockBytes = double(blocks().bytes - blockBytesBefore) / double(n);
    s.units = double(units) / double(n);
}

Prepared* prepare(Workload w) {
    auto* p = new Prepared;
    p->work = std::move(w);
    p->filterCalls.assign(p->work.files.size(), 0);
    uint32_t largestNeed = 0;
    for (const auto& f : p->work.files) largestNeed = std::max(largestNeed, f.neededBytes);
    p->limit.reset(new Limit(largestNeed));
#ifdef VS_BENCH_PEERS
    if (!p->work.onDisk) p->taglib.reset(new TaglibReader(p->work.files));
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
    std::printf("\n== %s: %s; %.2f MB of tag bytes, %.2f MB needed%s\n", w.name.c_str(), w.describe.c_str(),
                double(w.tagBytes) / 1e6, double(w.neededBytes) / 1e6,
                w.files.empty() || w.files[0].layoutKnown ? "" : " (no layouts known: whole tags)");
    std::printf("%-9s %12s %10s %12s %12s %14s %10s %11s %13s\n", "side", "time/file", "MB/s", "malloc/file",
                "blocks/file", "block KB/file", "peak KB", "units/file", "read KB/file");
    for (int side = 0; side < SideCount; ++side) {
        if (!sideBuilt(side)) continue;
        const SideStats& s = p.stats[side];
        const double perFile = s.seconds < 0 ? -1 : s.seconds / files;
        const double rate = s.seconds <= 0 ? -1 : double(w.tagBytes) / s.seconds / 1e6;
        const double read = s.bytesRead();
        std::printf("%-9s %12s %10s %12s %12s %14s %10s %11s %13s\n", sideName(side), duration(perFile).c_str(),
                    number(rate, 1).c_str(), number(s.mallocs).c_str(), number(s.blocks).c_str(),
                    number(s.blockBytes / 1024, 1).c_str(), number(double(s.peakBytes) / 1024, 1).c_str(),
                    number(s.units, 1).c_str(), number(read < 0 ? -1 : read / 1024, 2).c_str());
    }
}

// What each side read from disk per file, against the tag bytes and the
// bytes the output needs.
void printDiskTable(const Prepared& p) {
    const Workload& w = p.work;
    const double files = double(w.files.size());
    if (files == 0) return;
    const double tags = double(w.tagBytes) / files, needed = double(w.neededBytes) / files;
    std::printf("\n== %s: bytes read per file (%.2f KB of tags, %.2f KB needed: headers and sent fields)\n",
                w.name.c_str(), tags / 1024, needed / 1024);
    std::printf("%-9s %12s %10s %13s %12s %10s %13s %12s %12s %12s\n", "side", "time/file", "files/s", "read KB/file",
                "read/needed", "read/tags", "read(2)/file", "Read/file", "Seek/file", "Tell/file");
    for (int side = 0; side < SideCount; ++side) {
        if (!sideBuilt(side)) continue;
        const SideStats& s = p.stats[side];
        const double perFile = s.seconds < 0 ? -1 : s.seconds / files;
        const double read = s.bytesRead();
        std::printf("%-9s %12s %10s %13s %12s %10s %13s %12s %12s %12s\n", sideName(side), duration(perFile).c_str(),
                    number(perFile <= 0 ? -1 : 1 / perFile, 0).c_str(), number(read < 0 ? -1 : read / 1024, 2).c_str(),
                    number(read < 0 ? -1 : read / needed, 2).c_str(), number(read < 0 ? -1 : read / tags, 4).c_str(),
                    number(s.syscr, 1).c_str(), number(s.streamReads, 1).c_str(), number(s.streamSeeks, 1).c_str(),
                    number(s.streamTells, 1).c_str());
    }
    const SideStats& f = p.stats[FilterSide];
    std::printf("read KB/file: the filter's and the limit's from their stream's counters, the peers' from the\n"
                "process's (rchar of /proc/self/io; for the filter it gives %s KB/file); read(2)/file: the\n"
                "process's read calls (syscr); Read, Seek, Tell: calls on the host stream.\n",
                number(f.rchar < 0 ? -1 : f.rchar / 1024, 2).c_str());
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

// The figures of the summary line, -1 where not measured.
struct Figures {
    double vsTaglib = -1, vsId3tag = -1, vsLimit = -1;  // library in memory
    double diskVsTaglib = -1, diskVsId3tag = -1, diskVsLimit = -1;
    double callsVsLimit = -1;  // the filter's stream calls per file / the limit's, library
    double corpusDiskVsLimit = -1, corpusCallsVsLimit = -1;
    double readShare = -1;   // filter's bytes read / tag bytes, on disk
    double readNeeded = -1;  // filter's bytes read / needed bytes, on disk
    double readPerCall = -1;  // filter's bytes read beyond 1.25 x needed, per Read call, on disk
};

// Read, Seek and Tell calls on the stream per file, -1 where not counted.
double streamCalls(const SideStats& s) {
    return s.streamReads < 0 ? -1 : s.streamReads + s.streamSeeks + s.streamTells;
}

double callsVsLimit(const Prepared* p) {
    return p ? ratio(streamCalls(p->stats[FilterSide]), streamCalls(p->stats[LimitSide])) : -1;
}

double timeVsLimit(const Prepared* p) {
    return p && !p->work.files.empty() ? ratio(p->stats[FilterSide].seconds, p->stats[LimitSide].seconds) : -1;
}

Figures figuresOf(const Prepared* library, const Prepared* disk, const Prepared* corpusDisk) {
    Figures x;
    if (library) {
        const double f = library->stats[FilterSide].seconds;
        if (sideBuilt(TaglibSide)) {
            x.vsTaglib = ratio(library->stats[TaglibSide].seconds, f);
            x.vsId3tag = ratio(library->stats[Id3tagSide].seconds, f);
        }
        x.vsLimit = ratio(f, library->stats[LimitSide].seconds);
    }
    if (disk && !disk->work.files.empty()) {
        const double f = disk->stats[FilterSide].seconds;
        if (sideBuilt(TaglibSide)) {
            x.diskVsTaglib = ratio(disk->stats[TaglibSide].seconds, f);
            x.diskVsId3tag = ratio(disk->stats[Id3tagSide].seconds, f);
        }
        x.diskVsLimit = timeVsLimit(disk);
        x.callsVsLimit = callsVsLimit(disk);
        const SideStats& s = disk->stats[FilterSide];
        const double files = double(disk->work.files.size());
        const double read = s.bytesRead() * files;
        if (read >= 0) {
            x.readShare = ratio(read, double(disk->work.tagBytes));
            x.readNeeded = ratio(read, double(disk->work.neededBytes));
            if (s.streamReads > 0)
                x.readPerCall = std::max(0.0, read - 1.25 * double(disk->work.neededBytes)) / (s.streamReads * files);
        }
    }
    x.corpusDiskVsLimit = timeVsLimit(corpusDisk);
    x.corpusCallsVsLimit = callsVsLimit(corpusDisk);
    return x;
}

void printTargets(const Figures& x, const std::vector<Prepared*>& frames, const std::vector<Prepared*>& pictures) {
    std::printf("\n== targets (informational; nothing is asserted)\n");
    auto line = [](const char* what, double value, const char* target, bool met) {
        std::printf("%-58s %10s   target %-8s %s\n", what, number(value).c_str(), target,
                    value < 0 ? "not measured" : met ? "met" : "not met");
    };
    auto info = [](const char* what, double value, int decimals = 2) {
        std::printf("%-58s %10s   (no target)\n", what, number(value, decimals).c_str());
    };
    if (sideBuilt(TaglibSide)) {
        line("vs_taglib (TagLib time / filter time, library)", x.vsTaglib, ">= 20", x.vsTaglib >= 20);
        line("vs_id3tag (libid3tag time / filter time, library)", x.vsId3tag, ">= 10", x.vsId3tag >= 10);
    }
    line("vs_limit (filter time / limit time, library)", x.vsLimit, "<= 1.5", x.vsLimit > 0 && x.vsLimit <= 1.5);
    if (sideBuilt(TaglibSide)) {
        line("disk_vs_taglib (TagLib time / filter time, on disk)", x.diskVsTaglib, ">= 10", x.diskVsTaglib >= 10);
        info("disk_vs_id3tag (libid3tag time / filter time, on disk)", x.diskVsId3tag);
    }
    line("disk_vs_limit (filter time / limit time, on disk)", x.diskVsLimit, "<= 1.25",
         x.diskVsLimit > 0 && x.diskVsLimit <= 1.25);
    line("calls_vs_limit (filter stream calls / limit's, per file)", x.callsVsLimit, "<= 1.25",
         x.callsVsLimit > 0 && x.callsVsLimit <= 1.25);
    line("corpus_disk_vs_limit (the same, corpus on disk)", x.corpusDiskVsLimit, "<= 1.25",
         x.corpusDiskVsLimit > 0 && x.corpusDiskVsLimit <= 1.25);
    line("corpus_calls_vs_limit (the same, corpus)", x.corpusCallsVsLimit, "<= 1.25",
         x.corpusCallsVsLimit > 0 && x.corpusCallsVsLimit <= 1.25);
    info("filter bytes read / bytes needed (on disk)", x.readNeeded);
    info("filter bytes read beyond 1.25 x needed, per Read call (B)", x.readPerCall, 0);
    info("read_share (filter bytes read / tag bytes, on disk)", x.readShare, 4);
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
    // A picture's layout ends with its description, well inside the work
    // buffer: the image is passed over, and no block is needed for it.
    const Prepared *none = nullptr, *largest = nullptr;
    for (const Prepared* p : pictures) {
        if (p->work.baseline) {
            none = p;
            continue;
        }
        if (!largest || p->work.scale > largest->work.scale) largest = p;
        const BenchFile& f = p->work.files[0];
        const SideStats& s = p->stats[FilterSide];
        double frameBlocks = s.blocks - 1;
        std::string what = "filter blocks for a " + sizeLabel(p->work.scale) + " picture (body " +
                           std::to_string(f.largeFrameBytes) + " B)";
        line(what.c_str(), frameBlocks, "0", frameBlocks == 0 && s.mallocs == 0);
    }
    double fs = spread(frames, FilterSide, 1);
    line("filter time per frame, max/min over 10..10,000 frames (net)", fs, "<= 1.2", fs > 0 && fs <= 1.2);
    double ps = spread(pictures, FilterSide, 1);
    line("filter time per picture byte, max/min over 16K..16M (net)", ps, "<= 1.2", ps > 0 && ps <= 1.2);
    if (none && largest) {
        std::string what = "filter time per file, " + sizeLabel(largest->work.scale) + " picture / none";
        info(what.c_str(), ratio(perFileSeconds(*largest, FilterSide), perFileSeconds(*none, FilterSide)));
    }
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
    std::string diskDir = VS_BENCH_DISK_DIR;  // where the library is written for the disk workload
    std::string measure;                      // WORKLOAD/SIDE
    std::string tree;                         // --write-tree
    uint32_t pictureBytes = 0;
};

// The library written to o.diskDir, to be read from there; false, with the
// reason printed, when it cannot be written.
bool libraryOnDisk(const Options& o, const Workload& library, Workload& disk) {
    std::string error;
    if (writeToDirectory(library, o.diskDir, disk, error)) return true;
    std::fprintf(stderr, "vs_bench: %s\n", error.c_str());
    return false;
}

// The check that the bytes counted as needed are all the filter's output
// depends on: each generated file is read again with every other byte
// changed (pictures, padding past its first header's worth, audio), and the
// output calls must come out the same. False, with the first file that
// differs named, when they do not: the needed figures and the limit would
// then count too few bytes.
bool neededCoversOutput(const Workload& w) {
    for (const BenchFile& f : w.files) {
        if (!f.layoutKnown || f.bytes.empty()) continue;
        Bytes changed(f.bytes.size());
        for (size_t i = 0; i < changed.size(); ++i) changed[i] = uint8_t(~f.bytes[i] ^ (i * 0x9Du));
        for (const Span& s : f.needed) std::memcpy(changed.data() + s.offset, f.bytes.data() + s.offset, s.length);
        const OutputCounts start = output();
        filter.run(f.bytes.data(), uint32_t(f.bytes.size()));
        const OutputCounts first = output();
        filter.run(changed.data(), uint32_t(changed.size()));
        const OutputCounts second = output();
        if (second.calls - first.calls != first.calls - start.calls ||
            second.chars - first.chars != first.chars - start.chars ||
            uint32_t(second.checksum - first.checksum) != uint32_t(first.checksum - start.checksum)) {
            std::fprintf(stderr,
                         "vs_bench: %s (%s): the filter's output changes with bytes that are not counted as needed\n",
                         f.name.c_str(), w.name.c_str());
            return false;
        }
    }
    return true;
}

// After a pass: a file on disk that a side could not open fails the run.
bool openedAll() {
    if (openFailure.empty()) return true;
    std::fprintf(stderr, "vs_bench: %s\n", openFailure.c_str());
    return false;
}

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
    } else if (workload == "disk") {
        if (!libraryOnDisk(o, makeLibrary(sizes.libraryFiles), w)) return 1;
    } else if (workload == "corpus" || workload == "corpus-disk") {
        bool found = false;
        w = loadCorpus(o.corpus, found);
        if (!found) {
            std::printf("measure: corpus skipped (%s not found)\n", o.corpus.c_str());
            return 0;
        }
        if (workload == "corpus-disk") w = corpusOnDisk(w);
    } else if (workload.rfind("frames:", 0) == 0) {
        w = makeFrameSeries(std::strtoull(workload.c_str() + 7, nullptr, 10));
    } else if (workload.rfind("pictures:", 0) == 0) {
        char* unit = nullptr;
        uint64_t n = std::strtoull(workload.c_str() + 9, &unit, 10);
        w = makePictureSeries(*unit == 'M' ? n << 20 : *unit == 'K' ? n << 10 : n);
    } else {
        std::fprintf(stderr, "vs_bench: --measure=%s: workload is library, disk, corpus, corpus-disk, frames:N or pictures:SIZE\n",
                     o.measure.c_str());
        return 2;
    }
    std::unique_ptr<Prepared> p(prepare(std::move(w)));
    countPass(FilterSide, *p);  // output calls for the limit, and a warm-up
    pass(side, *p);
    CALLGRIND_START_INSTRUMENTATION;
    pass(side, *p);
    CALLGRIND_STOP_INSTRUMENTATION;
    if (!openedAll()) return 1;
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
        else if (takeOption(argv[i], "--disk-dir", value))
            o.diskDir = value;
        else if (takeOption(argv[i], "--measure", value))
            o.measure = value;
        else if (takeOption(argv[i], "--write-tree", value))
            o.tree = value;
        else if (takeOption(argv[i], "--picture-bytes", value))
            o.pictureBytes = uint32_t(std::strtoul(value.c_str(), nullptr, 10));
        else
            rest.push_back(argv[i]);
    }
    WorkloadSizes sizes = o.smoke ? WorkloadSizes::smoke() : WorkloadSizes{};
    if (o.libraryFiles > 0) sizes.libraryFiles = o.libraryFiles;
    if (!o.tree.empty()) {
        std::string error;
        uint64_t bytes = 0;
        if (!writeTree(o.tree, sizes.libraryFiles, o.pictureBytes, bytes, error)) {
            std::fprintf(stderr, "vs_bench: %s\n", error.c_str());
            return 1;
        }
        std::printf("wrote %d files, %.1f MB, under %s\n", sizes.libraryFiles, double(bytes) / 1e6, o.tree.c_str());
        return 0;
    }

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
    Prepared *library = nullptr, *disk = nullptr, *corpusDisk = nullptr;
    std::vector<Prepared*> frames, pictures;
    auto add = [&](Workload w) {
        all.emplace_back(prepare(std::move(w)));
        return all.back().get();
    };
    library = add(makeLibrary(sizes.libraryFiles));
    Workload onDisk;
    if (!libraryOnDisk(o, library->work, onDisk)) return 1;
    disk = add(std::move(onDisk));
    bool corpusFound = false;
    Workload corpus = loadCorpus(o.corpus, corpusFound);
    if (corpusFound) {
        Workload fromFiles = corpusOnDisk(corpus);
        add(std::move(corpus));
        corpusDisk = add(std::move(fromFiles));
    } else
        std::printf("corpus: skipped (%s not found)\n", o.corpus.c_str());
    for (uint64_t n : sizes.frameCounts) frames.push_back(add(makeFrameSeries(n)));
    for (uint64_t n : sizes.pictureSizes) pictures.push_back(add(makePictureSeries(n)));

    std::map<std::string, std::pair<Prepared*, int>> cases;
    for (auto& owned : all) {
        Prepared* p = owned.get();
        if (!neededCoversOutput(p->work)) return 1;
        for (int side = 0; side < SideCount; ++side) {
            if (!sideBuilt(side)) continue;
            countPass(side, *p);  // the filter first: the limit needs its output calls
            if (!openedAll()) return 1;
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
    if (!openedAll()) return 1;

    std::printf("\nunits/file: characters delivered (the filter's PutChar and PutSpecialChar calls, the peers'\n"
                "decoded characters); for the limit, the output calls it makes. blocks/file: host blocks from\n"
                "SYSNativeAlloc, the filter's instance record included. peak KB: most heap and host-block\n"
                "memory held for one file (for the limit, the buffer it copies into). read KB/file: bytes\n"
                "read per file, from the stream's counters (filter, limit) or, on disk, the process's (peers).\n"
                "needed: the tag and frame headers and the part of each body that its sent fields reach; the\n"
                "limit reads only those and makes one indirect call per output call of the filter.\n");
    for (auto& p : all) printWorkloadTable(*p);
    printDiskTable(*disk);
    if (corpusDisk) printDiskTable(*corpusDisk);
    printSeries("frames per tag", "ns per frame", 1, frames, false);
    printSeries("picture size", "ns per KB of picture", 1024, pictures, true);
    const Figures x = figuresOf(library, disk, corpusDisk);
    printTargets(x, frames, pictures);

    // The figures against the limit, the same in both builds.
    const std::string limitFigures = "disk_vs_limit=" + number(x.diskVsLimit) + " calls_vs_limit=" +
                                     number(x.callsVsLimit) + " corpus_disk_vs_limit=" + number(x.corpusDiskVsLimit) +
                                     " corpus_calls_vs_limit=" + number(x.corpusCallsVsLimit);
    if (sideBuilt(TaglibSide)) {
        std::printf("summary: vs_taglib=%s vs_id3tag=%s vs_limit=%s disk_vs_taglib=%s %s read_share=%s\n",
                    number(x.vsTaglib).c_str(), number(x.vsId3tag).c_str(), number(x.vsLimit).c_str(),
                    number(x.diskVsTaglib).c_str(), limitFigures.c_str(), number(x.readShare, 4).c_str());
    } else {
        std::printf("summary (%s, no peers in this build): vs_limit=%s %s read_share=%s\n", sideName(FilterSide),
                    number(x.vsLimit).c_str(), limitFigures.c_str(), number(x.readShare, 4).c_str());
    }
    return 0;
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv) { return bench::run(argc, argv); }
