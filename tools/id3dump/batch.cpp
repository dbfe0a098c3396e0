#include "batch.h"

#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "escape.h"
#include "host.h"
#include "report.h"
#include "scan.h"

namespace id3dump {

namespace {

using Clock = std::chrono::steady_clock;

// Passes every call on to the printer and counts what the totals need.
class CountingSink : public OutputSink {
public:
    explicit CountingSink(OutputSink& inner) : inner_(inner) {}

    uint64_t properties = 0;
    uint64_t failures = 0;

    void streamOpened(int32_t status) override { inner_.streamOpened(status); }
    void putChar(uint32_t code) override { inner_.putChar(code); }
    void putSpecialChar(uint32_t code) override { inner_.putSpecialChar(code); }
    void putBreak(uint32_t type, uint32_t zero, int16_t answer) override { inner_.putBreak(type, zero, answer); }
    void frameEnds(uint64_t next, uint64_t tagEnd) override { inner_.frameEnds(next, tagEnd); }
    void putSectionType(uint32_t a, uint32_t b, uint32_t c) override { inner_.putSectionType(a, b, c); }
    void reportFailure(uint32_t code) override {
        failures++;
        inner_.reportFailure(code);
    }
    void beginTag(uint32_t type, int32_t id, const uint32_t* data) override {
        if (type == TagTypeProperty) properties++;
        inner_.beginTag(type, id, data);
    }
    void endTag(uint32_t type, int32_t id) override { inner_.endTag(type, id); }
    void setCharSet(uint32_t charSet) override { inner_.setCharSet(charSet); }
    void putSectionInfo(uint32_t a, uint32_t b, uint32_t c, uint32_t d) override {
        inner_.putSectionInfo(a, b, c, d);
    }
    void finish() override { inner_.finish(); }
    void failed(const std::string& error) override { inner_.failed(error); }

private:
    OutputSink& inner_;
};

// One job's share of the output and of the totals, made by a worker and
// printed by the calling thread.
struct JobResult {
    std::string output;     // for standard output
    std::string errorLine;  // for standard error, without the program name
    std::string warnings;   // lines for standard error, without the program name
    bool read = false;      // counts as a file read
    bool error = false;     // counts as an error
    bool missingTag = false;  // a named file without a tag
    bool id3v2 = false, id3v1 = false, neither = false;
    uint64_t properties = 0, failures = 0;
};

JobResult runJob(const Filter& filter, const Job& job, const BatchOptions& options) {
    JobResult result;
    const std::string shownName = escapeName(job.path);
    if (!job.error.empty()) {
        result.errorLine = shownName + ": " + job.error;
        result.output = unreadableLine(options.format, job.path, job.error, options.columns);
        result.error = true;
        return result;
    }
    Input input;
    std::string openError;
    if (!openInput(job.path, input, openError)) {
        // A directory named without -r: say how to read it.
        if (job.path != "-" && openError == errorText(EISDIR)) openError += " (use -r to read the files in it)";
        result.errorLine = shownName + ": " + openError;
        result.output = unreadableLine(options.format, job.path, openError, options.columns);
        result.error = true;
        return result;
    }
    const TagScan scan = scanTags(input.fd);
    std::unique_ptr<Printer> printer = makePrinter(options.format, job.path, options.several, scan, options.columns);
    CountingSink sink(*printer);
    RunResult run = runFile(filter, input, job.path, options.run, sink);
    closeInput(input);
    // A file found by the walk that holds no tag is only counted, but where
    // every file has its line.
    const bool quiet = run.outcome == RunOutcome::NoTag && !job.named && !accountsForEveryFile(options.format);
    if (run.sinkStarted && !quiet) {
        result.output = printer->takeOutput();
        result.warnings = printer->takeWarnings();
        result.properties = sink.properties;
        result.failures = sink.failures;
    }
    switch (run.outcome) {
        case RunOutcome::Read:
            result.read = true;
            result.id3v2 = scan.readableV2();
            result.id3v1 = scan.v1 != TagScan::V1None;
            break;
        case RunOutcome::NoTag:
            result.read = true;
            result.neither = true;
            if (job.named) {
                result.errorLine = shownName + ": no ID3 tag";
                result.missingTag = true;
            }
            break;
        case RunOutcome::Failed:
            result.errorLine = shownName + ": " + run.error;
            if (!run.sinkStarted) result.output = unreadableLine(options.format, job.path, run.error, options.columns);
            result.error = true;
            break;
    }
    return result;
}

// "id3dump: 1200/10000 files, 850 files/s" on standard error, redrawn in
// place at most ten times a second, for a terminal only.
class Progress {
public:
    Progress(bool enabled, size_t total) : enabled_(enabled), total_(total), start_(Clock::now()) {}

    void show(size_t done, bool now = false) {
        if (!enabled_) return;
        Clock::time_point at = Clock::now();
        if (!now && at - lastDraw_ < std::chrono::milliseconds(100)) return;
        lastDraw_ = at;
        const double seconds = std::chrono::duration<double>(at - start_).count();
        char text[128];
        int length = std::snprintf(text, sizeof text, "id3dump: %zu/%zu files, %.0f files/s", done, total_,
                                   seconds > 0 ? static_cast<double>(done) / seconds : 0.0);
        if (length < 0) return;
        std::string line = "\r" + std::string(text, std::min(static_cast<size_t>(length), sizeof text - 1));
        if (line.size() - 1 < drawn_) line.append(drawn_ - (line.size() - 1), ' ');
        // What went to a terminal on standard output must be there first.
        std::fflush(stdout);
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fflush(stderr);
        drawn_ = line.size() - 1;
    }

    // Removes the line, so that the next output starts on a clean line.
    void clear() {
        if (!enabled_ || drawn_ == 0) return;
        std::string blank = "\r" + std::string(drawn_, ' ') + "\r";
        std::fwrite(blank.data(), 1, blank.size(), stderr);
        std::fflush(stderr);
        drawn_ = 0;
    }

private:
    bool enabled_;
    size_t total_;
    Clock::time_point start_;
    Clock::time_point lastDraw_{};
    size_t drawn_ = 0;  // characters of the line now on the terminal
};

// Prints results in order and adds them up.
class Emitter {
public:
    Emitter(Progress& progress, bool blankBetween)
        : progress_(progress), stdoutIsTerminal_(::isatty(1) == 1), blankBetween_(blankBetween) {}

    void emit(const JobResult& result) {
        // The progress line shares the terminal with whatever is printed.
        if (!result.errorLine.empty() || !result.warnings.empty() || (stdoutIsTerminal_ && !result.output.empty()))
            progress_.clear();
        if (!result.output.empty()) {
            // In the text for people a blank line stands between two files.
            if (blankBetween_ && printedAny_) std::fputc('\n', stdout);
            std::fwrite(result.output.data(), 1, result.output.size(), stdout);
            printedAny_ = true;
        }
        for (size_t start = 0; start < result.warnings.size();) {
            const size_t end = result.warnings.find('\n', start);
            complain(result.warnings.substr(start, end - start));
            start = end == std::string::npos ? result.warnings.size() : end + 1;
        }
        if (!result.errorLine.empty()) complain(result.errorLine);
        totals.files += result.read;
        totals.id3v2 += result.id3v2;
        totals.id3v1 += result.id3v1;
        totals.neither += result.neither;
        totals.properties += result.properties;
        totals.failures += result.failures;
        totals.errors += result.error;
        if (result.error || result.missingTag) totals.allRead = false;
    }

    BatchTotals totals;

private:
    Progress& progress_;
    bool stdoutIsTerminal_;
    bool blankBetween_;
    bool printedAny_ = false;
};

void runInOrder(const Filter& filter, const std::vector<Job>& jobs, const BatchOptions& options, Emitter& emitter,
                Progress& progress) {
    for (size_t i = 0; i < jobs.size(); ++i) {
        emitter.emit(runJob(filter, jobs[i], options));
        progress.show(i + 1);
    }
}

// Workers take the next job from a shared counter and leave the result in
// its own slot; the calling thread prints the slots in order. A slot is
// written by one worker and read by the printer only after its done flag,
// so the common path takes no lock: the printer sleeps only when the slot it
// needs is not ready, and a worker wakes it only then. Workers stay at most
// a window of jobs ahead of printing, so that one slow file does not let the
// buffered output of all the others pile up.
class ParallelRun {
public:
    ParallelRun(const Filter& filter, const std::vector<Job>& jobs, const BatchOptions& options)
        : filter_(filter), jobs_(jobs), options_(options), results_(jobs.size()),
          done_(new std::atomic<bool>[jobs.size()]), window_(options.workers * 64 > 256 ? options.workers * 64 : 256) {
        for (size_t i = 0; i < jobs.size(); ++i) done_[i].store(false, std::memory_order_relaxed);
    }

    // Answers false when no worker could be started.
    bool run(Emitter& emitter, Progress& progress) {
        std::vector<std::thread> workers;
        for (unsigned i = 0; i < options_.workers; ++i) {
            try {
                workers.emplace_back([this] { work(); });
            } catch (const std::system_error&) {
                break;  // go on with the workers there are
            }
        }
        if (workers.empty()) return false;

        for (size_t i = 0; i < jobs_.size(); ++i) {
            waitingFor_.store(i);
            if (!done_[i].load()) {
                std::unique_lock<std::mutex> lock(mutex_);
                while (!done_[i].load()) {
                    resultReady_.wait_for(lock, std::chrono::milliseconds(100));
                    lock.unlock();
                    progress.show(completed_.load(std::memory_order_relaxed));
                    lock.lock();
                }
            }
            JobResult result = std::move(results_[i]);
            results_[i] = JobResult{};
            printed_.store(i + 1);
            if (windowWaiters_.load() > 0) {
                std::lock_guard<std::mutex> lock(mutex_);
                windowMoved_.notify_all();
            }
            emitter.emit(result);
            progress.show(completed_.load(std::memory_order_relaxed));
        }
        for (std::thread& worker : workers) worker.join();
        return true;
    }

private:
    void work() {
        for (;;) {
            const size_t index = next_.fetch_add(1);
            if (index >= jobs_.size()) return;
            if (index >= printed_.load() + window_) {
                std::unique_lock<std::mutex> lock(mutex_);
                windowWaiters_++;
                windowMoved_.wait(lock, [&] { return index < printed_.load() + window_; });
                windowWaiters_--;
            }
            results_[index] = runJob(filter_, jobs_[index], options_);
            done_[index].store(true);
            completed_.fetch_add(1, std::memory_order_relaxed);
            // The printer checks its slot after saying which one it waits
            // for, and this checks after marking the slot done, so one of
            // the two sees the other; the lock makes the wake-up land after
            // the printer has gone to sleep.
            if (waitingFor_.load() == index) {
                std::lock_guard<std::mutex> lock(mutex_);
                resultReady_.notify_one();
            }
        }
    }

    const Filter& filter_;
    const std::vector<Job>& jobs_;
    const BatchOptions& options_;
    std::vector<JobResult> results_;
    std::unique_ptr<std::atomic<bool>[]> done_;
    const size_t window_;
    std::atomic<size_t> next_{0};        // the next job to hand out
    std::atomic<size_t> printed_{0};     // jobs printed so far
    std::atomic<size_t> completed_{0};   // jobs finished by the workers
    std::atomic<size_t> waitingFor_{0};  // the slot the printer needs next
    std::atomic<int> windowWaiters_{0};
    std::mutex mutex_;
    std::condition_variable resultReady_, windowMoved_;
};

}  // namespace

BatchTotals runBatch(const Filter& filter, const std::vector<Job>& jobs, const BatchOptions& options) {
    Progress progress(options.progress, jobs.size());
    progress.show(0, true);
    Emitter emitter(progress, options.format == Format::Human);
    bool ran = false;
    if (options.workers > 1 && jobs.size() > 1) {
        BatchOptions parallel = options;
        if (parallel.workers > jobs.size()) parallel.workers = static_cast<unsigned>(jobs.size());
        ParallelRun run(filter, jobs, parallel);
        ran = run.run(emitter, progress);
    }
    if (!ran) runInOrder(filter, jobs, options, emitter, progress);
    progress.clear();
    return emitter.totals;
}

}  // namespace id3dump
