// Loading the filter library and driving one file through its routine table:
// the whole host protocol from VwAllocProc to VwFreeProc, with optional stops
// after frames and resumption in a fresh instance. What the filter sends goes
// to an OutputSink; how it is shown is the printers' business.
#pragma once

#include <cstdint>
#include <string>

#include "host.h"
#include "vs_abi.h"

namespace id3dump {

struct Filter {
    void* library = nullptr;
    std::string path;
    FilterRoutines routines{};
};

// Loads the library at PATH and fetches its routine table. On failure answers
// false with a message (without the path) in ERROR.
bool loadFilter(const std::string& path, Filter& filter, std::string& error);
void unloadFilter(Filter& filter);

// The filter's version text (its exported filterver), or "unknown".
std::string filterVersion(const Filter& filter);

// The library beside the running executable.
std::string defaultFilterPath();

// Every output-routine call of one file, in call order, and the open status.
class OutputSink {
public:
    virtual ~OutputSink() = default;
    virtual void streamOpened(int32_t status) = 0;
    virtual void putChar(uint32_t code) = 0;
    virtual void putSpecialChar(uint32_t code) = 0;
    // ANSWER is what the host answers the filter.
    virtual void putBreak(uint32_t type, uint32_t zero, int16_t answer) = 0;
    // Where the frame just walked ends (the position record's next frame),
    // told just before its frame break: the filter reads ahead, so its reads
    // say nothing of which frame it is at.
    virtual void frameEnds(uint64_t) {}
    virtual void putSectionType(uint32_t a, uint32_t b, uint32_t c) = 0;
    virtual void reportFailure(uint32_t code) = 0;
    // DATA is valid only during the call, as in the filter.
    virtual void beginTag(uint32_t type, int32_t id, const uint32_t* data) = 0;
    virtual void endTag(uint32_t type, int32_t id) = 0;
    virtual void setCharSet(uint32_t charSet) = 0;
    virtual void putSectionInfo(uint32_t a, uint32_t b, uint32_t c, uint32_t d) = 0;
    // The file is done (also after a failure, once streamOpened was called).
    virtual void finish() = 0;
    // The file could not be read to its end: why (called before finish).
    virtual void failed(const std::string&) {}
};

constexpr uint16_t DefaultFileType = 1707;
constexpr uint16_t FilterInterfaceVersion = VwInterfaceCurrent;

struct RunOptions {
    uint16_t fileType = DefaultFileType;
    uint32_t stopEvery = 0;    // answer 1 to every Nth frame break; 0: never stop
    bool resumeFresh = false;  // at each stop, continue in a new instance
    bool failLargeAlloc = false;
};

enum class RunOutcome { Read, NoTag, Failed };

struct RunResult {
    RunOutcome outcome = RunOutcome::Read;
    bool sinkStarted = false;  // streamOpened was called, so the sink holds output
    std::string error;         // for Failed: what went wrong, without the file name
};

// Runs the whole protocol for INPUT, opened from PATH (where the filter's
// relative opens start). Every instance gets a stream of its own over the
// input, so a resumed instance reads the same bytes, a held copy of a pipe
// included. Reentrant: several threads may run files at the same time, each
// with its own sink.
RunResult runFile(const Filter& filter, const Input& input, const std::string& path, const RunOptions& options,
                  OutputSink& sink);

}  // namespace id3dump
