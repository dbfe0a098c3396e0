// Loads the built filter as a host does (dlopen, then VwGetRtns) and drives
// it through its routine table: an Instance is one Id3Proc brought up with
// the recorder's routines, and runSession carries one file from open to the
// end break, optionally stopping after frames and resuming, possibly in a
// fresh instance restored from the saved position.
#pragma once

#include <climits>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "filter_loader.h"
#include "memory_stream.h"
#include "recorder.h"
#include "services.h"
#include "tag_builder.h"
#include "vs_abi.h"

namespace testhost {

// The tests write their files with the shared tag builder.
using namespace tagbuilder;

// The filter is loaded, and its routine table typed, by the shared loader.
using filterloader::EntryPoints;

// The table version a current host passes to VwGetRtns.
constexpr uint16_t CurrentInterfaceVersion = VwInterfaceCurrent;

class Filter {
public:
    // The library at VS_TEST_LIBRARY, loaded once per process. A library that
    // cannot be loaded, or lacks VwGetRtns, ends the program with a one-line error.
    static const Filter& get();

    // Any exported symbol by name, or null.
    void* symbol(const char* name) const;

    const std::string& path() const { return path_; }
    void getRoutines(FilterRoutines* table, uint16_t interfaceVersion) const { getRtns_(table, interfaceVersion); }

    EntryPoints entries;                 // from a table filled for CurrentInterfaceVersion
    VwRoutine soDummy = nullptr;         // the exported no-op routine
    const VwFileType* fileTypes = nullptr;  // VwGenOverlayId
    const char* version = nullptr;       // filterver

private:
    Filter();
    std::string path_;
    void* handle_ = nullptr;
    decltype(&VwGetRtns) getRtns_ = nullptr;
};

// One instance record, brought up as a host does: VwAllocProc, VwLocalUp,
// VwSetSoRtn for each of the recorder's routines, VwSetUser. The destructor
// runs VwLocalDown and VwFreeProc unless down() already did.
class Instance {
public:
    explicit Instance(Recorder& recorder, bool registerRoutines = true);
    ~Instance();
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    bool valid() const { return proc != nullptr; }

    void registerRoutine(uint16_t routineId, VwRoutine routine);
    void registerAll();  // every routine the recorder offers

    int32_t open(MemoryStream& stream, uint16_t fileType = 1707, HostFileInfo* info = nullptr);
    int32_t section(MemoryStream& stream);
    int32_t read(MemoryStream& stream);
    int32_t tell(MemoryStream& stream);
    int32_t seek(MemoryStream& stream);
    Id3Save getData() const;
    void setData(const Id3Save& save);
    void close(MemoryStream& stream);
    void down();  // VwLocalDown and VwFreeProc

    const EntryPoints& entries;
    Recorder& recorder;
    Id3Proc* proc = nullptr;
    uint32_t localWord = 0;  // the word that VwLocalUp and VwLocalDown store
};

struct SessionOptions {
    uint16_t fileType = 1707;
    BreakPolicy breaks;        // when PutBreak answers nonzero; the session then reads again
    bool resumeFresh = false;  // at each stop, save the position, tear the instance
                               // down and go on in a new one restored from it
    int maxReads = 100000;     // a filter that never ends is cut off here
    // Shapes each stream the session makes (a stream longer than its bytes, ...).
    std::function<void(MemoryStream&)> shapeStream;
};

struct SessionResult {
    int32_t openStatus = 0;  // INT32_MIN when no instance could be allocated
    std::vector<Call> calls;
    std::vector<size_t> readStarts;  // index into calls at which each VwStreamRead began
    int reads = 0;
    int endBreaks = 0;
    int userWordErrors = 0;
    int reopenFailures = 0;  // resume-fresh opens that did not answer 0

    std::vector<std::string> trace() const { return traceOf(calls); }
    std::vector<std::string> skeleton() const { return skeletonOf(calls); }
};

// Runs the whole protocol over these bytes: open (the rest is skipped when
// it fails), section start, reads until the end break, close, teardown.
SessionResult runSession(const Bytes& file, const SessionOptions& options = {});

// A file of the shared corpus, by path relative to VS_CORPUS_DIR; an
// unreadable file ends the program with a one-line error.
Bytes corpusFile(const std::string& relativePath);
// Every file of the corpus, as relative paths in sorted order.
std::vector<std::string> corpusFiles();

}  // namespace testhost
