/*
 * Loads the filter library once per process and drives it through its entry points as a host
 * would, with a recorder taking what it sends back. An instance is allocated, set up and given its
 * routines and user words; it then opens a stream, takes the section call and is read until the
 * recorder has counted an end break. One recorder serves a whole session, so the calls of
 * successive instances join into one list. The corpus functions supply the files that such
 * sessions read.
 */
#include "loader.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

namespace testhost {

namespace {

// Ends the whole process with status 1, so callers need no path for a missing library or corpus
// file.
[[noreturn]] void fatal(const std::string& file, const std::string& what) {
    std::fprintf(stderr, "error: %s: %s\n", file.c_str(), what.c_str());
    std::exit(1);
}

}  // namespace

Filter::Filter() : path_(VS_TEST_LIBRARY) {
    filterloader::LoadedFilter loaded;
    std::string error;
    if (!filterloader::loadFilter(path_, CurrentInterfaceVersion, loaded, error)) fatal(path_, error);
    handle_ = loaded.library;
    getRtns_ = loaded.getRoutines;
    entries = loaded.entries;
    // Only a failed load is fatal: dlsym answers null for a name the library does not export, so
    // these three may be null.
    soDummy = reinterpret_cast<VwRoutine>(dlsym(handle_, "SODummy"));
    fileTypes = static_cast<const VwFileType*>(dlsym(handle_, "VwGenOverlayId"));
    version = static_cast<const char*>(dlsym(handle_, "filterver"));
}

const Filter& Filter::get() {
    // Built on the first call and shared from then on, so every instance uses the same loaded
    // library and entry table.
    static const Filter filter;
    return filter;
}

void* Filter::symbol(const char* name) const { return dlsym(handle_, name); }

Instance::Instance(Recorder& r, bool registerRoutines) : entries(Filter::get().entries), recorder(r) {
    proc = entries.allocProc();
    // Without a proc no other entry may be called; down() returns early for the same reason.
    if (!proc) return;
    entries.localUp(0x1D3, &localWord, proc);
    if (registerRoutines) registerAll();
    entries.setUser(recorder.user1(), recorder.user2(), proc);
}

Instance::~Instance() { down(); }

void Instance::registerRoutine(uint16_t routineId, VwRoutine routine) { entries.setSoRtn(routineId, routine, proc); }

void Instance::registerAll() {
    for (uint16_t id : Recorder::routineIds()) registerRoutine(id, Recorder::routine(id));
}

int32_t Instance::open(MemoryStream& stream, uint16_t fileType, HostFileInfo* info) {
    // Stands in when the caller wants no file info; it lives only as long as this call.
    HostFileInfo scratch{};
    return entries.streamOpen(stream.handle(), fileType, 0, info ? info : &scratch, proc);
}

int32_t Instance::section(MemoryStream& stream) { return entries.streamSection(stream.handle(), proc); }
int32_t Instance::read(MemoryStream& stream) { return entries.streamRead(stream.handle(), proc); }
int32_t Instance::tell(MemoryStream& stream) { return entries.streamTell(stream.handle(), proc); }
int32_t Instance::seek(MemoryStream& stream) { return entries.streamSeek(stream.handle(), proc); }

Id3Save Instance::getData() const {
    Id3Save save;
    entries.getData(&save, proc);
    return save;
}

void Instance::setData(const Id3Save& save) { entries.setData(&save, proc); }

void Instance::close(MemoryStream& stream) { entries.streamClose(stream.handle(), proc); }

// Clearing proc makes a second call harmless, so a test may tear down early and the destructor
// still run.
void Instance::down() {
    if (!proc) return;
    entries.localDown(0x1D4, &localWord);
    entries.freeProc(proc);
    proc = nullptr;
}

SessionResult runSession(const Bytes& file, const SessionOptions& options) {
    SessionResult result;
    Recorder recorder;
    recorder.breaks = options.breaks;

    auto newStream = [&] {
        auto made = std::make_unique<MemoryStream>(file);
        if (options.shapeStream) options.shapeStream(*made);
        return made;
    };
    auto stream = newStream();
    auto instance = std::make_unique<Instance>(recorder);
    if (!instance->valid()) {
        // Marks a session that never got as far as open.
        result.openStatus = INT32_MIN;
        return result;
    }
    result.openStatus = instance->open(*stream, options.fileType);
    if (result.openStatus == 0) {
        instance->section(*stream);
        // maxReads bounds a filter that never sends its end break.
        while (recorder.endBreaks == 0 && result.reads < options.maxReads) {
            // The first read stays in the instance that was opened; each later one gets a new
            // instance, so a session of three reads uses three.
            if (result.reads > 0 && options.resumeFresh) {
                // The position must be told before the data is fetched, and the copy taken before
                // the instance goes. The new instance is opened first, then given the data, then
                // made to seek. The section call is not repeated.
                instance->tell(*stream);
                Id3Save save = instance->getData();
                instance->close(*stream);
                instance.reset();
                stream = newStream();
                instance = std::make_unique<Instance>(recorder);
                if (!instance->valid() || instance->open(*stream, options.fileType) != 0) {
                    result.reopenFailures++;
                    break;
                }
                instance->setData(save);
                instance->seek(*stream);
            }
            // The index of this read's first call: with 2 calls recorded before the first read and
            // 10 during it, the starts are 2 and 12.
            result.readStarts.push_back(recorder.calls.size());
            instance->read(*stream);
            result.reads++;
        }
    }
    // A failed reopening can leave an instance without a proc here, which must not be closed.
    if (instance->valid()) instance->close(*stream);
    // Torn down before the calls are moved out, so whatever the teardown sends is still in the
    // result.
    instance.reset();

    result.calls = std::move(recorder.calls);
    result.endBreaks = recorder.endBreaks;
    result.userWordErrors = recorder.userWordErrors;
    return result;
}

Bytes corpusFile(const std::string& relativePath) {
    std::string path = std::string(VS_CORPUS_DIR) + "/" + relativePath;
    std::ifstream in(path, std::ios::binary);
    if (!in) fatal(path, "cannot open the corpus file");
    // The extra parentheses keep this from being parsed as a function declaration.
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) fatal(path, "cannot read the corpus file");
    return bytes;
}

std::vector<std::string> corpusFiles() {
    namespace fs = std::filesystem;
    std::vector<std::string> files;
    std::error_code error;
    fs::path root(VS_CORPUS_DIR);
    // A missing corpus directory gives an empty list, not an error.
    if (!fs::is_directory(root, error)) return files;
    for (auto it = fs::recursive_directory_iterator(root, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        if (!it->is_regular_file(error)) continue;
        std::string name = it->path().filename().string();
        if (name == "README.md") continue;
        files.push_back(fs::relative(it->path(), root, error).string());
    }
    // Directory order is unspecified; sorting gives the same order on each run.
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace testhost
