/*
 * Loads the filter library and drives it over one file, passing what it emits to an OutputSink.
 * runFile registers a context, builds an instance, reads until the end break, tears everything
 * down and then checks for errors. The filter calls back through plain functions, which find their
 * context from two user words in a per-thread table. On request a read is stopped at frame breaks
 * and resumed, either in the same instance or in a new one given the saved position. A Filter must
 * have passed loadFilter, since its slots are called without further checks.
 */
#include "filter.h"

#include <dlfcn.h>
#include <unistd.h>
#include <cstring>

#include "host.h"

namespace id3dump {

namespace {

using GetRtnsFn = void (*)(FilterRoutines*, uint16_t);
using AllocProcFn = Id3Proc* (*)();
using FreeProcFn = void (*)(Id3Proc*);
using LocalUpFn = void (*)(uint32_t, uint32_t*, Id3Proc*);
using LocalDownFn = void (*)(uint32_t, uint32_t*);
using SetSoRtnFn = void (*)(uint16_t, VwRoutine, Id3Proc*);
using SetUserFn = void (*)(VwUserWord, VwUserWord, Id3Proc*);
using GetDataFn = void (*)(void*, Id3Proc*);
using SetDataFn = void (*)(const void*, Id3Proc*);
using StreamTellFn = int32_t (*)(HostStream, Id3Proc*);
using StreamSeekFn = int32_t (*)(HostStream, Id3Proc*);
using StreamCloseFn = void (*)();
using StreamOpenFn = int32_t (*)(HostStream, uint16_t, uint32_t, HostFileInfo*, Id3Proc*);
using StreamSectionFn = int32_t (*)(HostStream, Id3Proc*);
using StreamReadFn = int32_t (*)(HostStream, Id3Proc*);

// The cast is unchecked: FN must be the true signature of the routine at INDEX.
template <typename Fn>
Fn slot(const Filter& filter, int index) {
    return reinterpret_cast<Fn>(filter.routines.slot[index]);
}

// The slots the protocol calls; a table without them is not a usable filter.
constexpr int kRequiredSlots[] = {SlotStreamOpen, SlotStreamSection, SlotStreamRead, SlotStreamTell, SlotStreamSeek,
                                  SlotGetData,    SlotSetData,       SlotLocalUp,    SlotLocalDown,  SlotAllocProc,
                                  SlotFreeProc,   SlotSetUser,       SlotSetSoRtn,   SlotStreamClose};

// ------------------------------------------------------- per-file context

struct RunContext {
    OutputSink* sink = nullptr;
    // Set in runFile only after the open has succeeded; frame breaks depend on it and on PROC.
    GetDataFn getData = nullptr;
    Id3Proc* proc = nullptr;  // the instance reading now
    // Zero means no stop is asked for.
    uint32_t stopEvery = 0;
    // Counts over the whole file, not per instance, so the stopping rhythm carries on after a
    // resume in a new one.
    uint64_t frameBreaks = 0;
    bool stopAsked = false;  // this VwStreamRead was answered 1 at a frame break
    bool endSeen = false;
};

// User words are 32 bits on every width, so they carry a place in this small
// per-thread table (and a generation to tell a stale word), never a pointer.
constexpr uint32_t kContextPlaces = 16;
struct ContextTable {
    // A null entry is a free place.
    RunContext* context[kContextPlaces] = {};
    uint32_t generation[kContextPlaces] = {};
    uint32_t strayCalls = 0;  // routine calls whose user words matched no running file
};
// Being per thread, the table needs no lock, but the filter must call back on the thread that is
// running the file.
thread_local ContextTable contexts;

struct UserWords {
    VwUserWord place = 0;
    VwUserWord generation = 0;
};

bool registerContext(RunContext* context, UserWords& words) {
    for (uint32_t place = 0; place < kContextPlaces; ++place) {
        if (contexts.context[place]) continue;
        contexts.context[place] = context;
        words.place = place;
        // The count goes up before use, so the first user of a place gets generation 1. If place 0
        // is used again it gets 2, and a call still carrying the words 0 and 1 is recognised as
        // stale.
        words.generation = ++contexts.generation[place];
        return true;
    }
    return false;
}

// The generation is left as it is, so that the next user of the place gets a different one.
void unregisterContext(const UserWords& words) { contexts.context[words.place] = nullptr; }

RunContext* contextOf(VwUserWord place, VwUserWord generation) {
    // The range check must come first, since the place comes back from the filter and is used as
    // an index.
    if (place < kContextPlaces && contexts.context[place] && contexts.generation[place] == generation)
        return contexts.context[place];
    contexts.strayCalls++;
    return nullptr;
}

// ------------------------------------------------------- output routines

void onPutChar(uint32_t code, VwUserWord u1, VwUserWord u2) {
    // A call with unknown words is dropped here, but contextOf has counted it, and runFile turns
    // that count into a failure.
    if (RunContext* c = contextOf(u1, u2)) c->sink->putChar(code);
}
void onPutSpecialChar(uint32_t code, VwUserWord u1, VwUserWord u2) {
    if (RunContext* c = contextOf(u1, u2)) c->sink->putSpecialChar(code);
}
int16_t onPutBreak(uint32_t type, uint32_t zero, VwUserWord u1, VwUserWord u2) {
    RunContext* c = contextOf(u1, u2);
    if (!c) return 0;
    int16_t answer = 0;
    if (type == BreakFrame) {
        Id3Save save;
        // The position is fetched from the instance at the moment of the break, and the sink hears
        // of the frame's end before it gets the break itself.
        c->getData(&save, c->proc);
        c->sink->frameEnds(save.framePos, save.tagEnd);
        c->frameBreaks++;
        // With stopEvery at 3, the third, sixth and ninth frame breaks are answered with 1, which
        // asks the filter to return from its read.
        if (c->stopEvery && c->frameBreaks % c->stopEvery == 0) {
            answer = 1;
            c->stopAsked = true;
        }
    } else if (type == BreakEnd) {
        c->endSeen = true;
    }
    c->sink->putBreak(type, zero, answer);
    return answer;
}
void onPutSectionType(uint32_t a, uint32_t b, uint32_t d, VwUserWord u1, VwUserWord u2) {
    if (RunContext* c = contextOf(u1, u2)) c->sink->putSectionType(a, b, d);
}
void onReportFailure(uint32_t code, VwUserWord u1, VwUserWord u2) {
    if (RunContext* c = contextOf(u1, u2)) c->sink->reportFailure(code);
}
void onBeginTag(uint32_t type, int32_t id, const uint32_t* data, VwUserWord u1, VwUserWord u2) {
    if (RunContext* c = contextOf(u1, u2)) c->sink->beginTag(type, id, data);
}
void onEndTag(uint32_t type, int32_t id, VwUserWord u1, VwUserWord u2) {
    if (RunContext* c = contextOf(u1, u2)) c->sink->endTag(type, id);
}
void onSetCharSet(uint32_t charSet, VwUserWord u1, VwUserWord u2) {
    if (RunContext* c = contextOf(u1, u2)) c->sink->setCharSet(charSet);
}
void onPutSectionInfo(uint32_t a, uint32_t b, uint32_t d, uint32_t e, VwUserWord u1, VwUserWord u2) {
    if (RunContext* c = contextOf(u1, u2)) c->sink->putSectionInfo(a, b, d, e);
}

struct Registration {
    uint16_t id;
    VwRoutine routine;
};
// The inner static_cast makes the compiler check each handler against its declared type before the
// outer cast erases that type.
const Registration kRoutines[] = {
    {RoutinePutChar, reinterpret_cast<VwRoutine>(static_cast<VwPutCharFn>(&onPutChar))},
    {RoutinePutSpecialChar, reinterpret_cast<VwRoutine>(static_cast<VwPutSpecialCharFn>(&onPutSpecialChar))},
    {RoutinePutBreak, reinterpret_cast<VwRoutine>(static_cast<VwPutBreakFn>(&onPutBreak))},
    {RoutinePutSectionType, reinterpret_cast<VwRoutine>(static_cast<VwPutSectionTypeFn>(&onPutSectionType))},
    {RoutineReportFailure, reinterpret_cast<VwRoutine>(static_cast<VwReportFailureFn>(&onReportFailure))},
    {RoutineBeginTag, reinterpret_cast<VwRoutine>(static_cast<VwBeginTagFn>(&onBeginTag))},
    {RoutineEndTag, reinterpret_cast<VwRoutine>(static_cast<VwEndTagFn>(&onEndTag))},
    {RoutineSetCharSet, reinterpret_cast<VwRoutine>(static_cast<VwSetCharSetFn>(&onSetCharSet))},
    {RoutinePutSectionInfo, reinterpret_cast<VwRoutine>(static_cast<VwPutSectionInfoFn>(&onPutSectionInfo))},
};

// ------------------------------------------------------- one instance

struct Instance {
    FileStream* stream = nullptr;
    Id3Proc* proc = nullptr;
    int readError = 0;  // kept from the stream when it is closed
};

// VwAllocProc up to and including VwStreamOpen, on a freshly opened stream.
bool buildInstance(const Filter& filter, const Input& input, const std::string& path, const RunOptions& options,
                   const UserWords& words, Instance& instance, int32_t& openStatus, std::string& error) {
    int openError = 0;
    // Each instance gets a stream of its own on the same descriptor, so a resumed read does not
    // inherit the state of the old stream.
    instance.stream = openFileStreamOn(input.fd, path, &openError);
    if (!instance.stream) {
        error = errorText(openError);
        return false;
    }
    {
        // The inner braces end this scope as soon as the instance has been allocated.
        InstanceAllocScope allocating;
        instance.proc = slot<AllocProcFn>(filter, SlotAllocProc)();
    }
    // On this failure the stream stays open in INSTANCE, and tearDown in runFile closes it.
    if (!instance.proc) {
        error = "the filter could not allocate an instance";
        return false;
    }
    uint32_t localWord = 0;
    slot<LocalUpFn>(filter, SlotLocalUp)(0, &localWord, instance.proc);
    // Routines and user words are set before the open, so that output calls made from then on
    // reach the right context.
    for (const Registration& r : kRoutines) slot<SetSoRtnFn>(filter, SlotSetSoRtn)(r.id, r.routine, instance.proc);
    slot<SetUserFn>(filter, SlotSetUser)(words.place, words.generation, instance.proc);
    HostFileInfo info{};
    // A status other than 0 is not a failure here. The caller judges it, because a file that is
    // not ID3 is an ordinary outcome on the first open.
    openStatus = slot<StreamOpenFn>(filter, SlotStreamOpen)(streamHandle(instance.stream), options.fileType, 0, &info,
                                                            instance.proc);
    return true;
}

// VwStreamClose, VwLocalDown, VwFreeProc, and the host's own stream.
void tearDown(const Filter& filter, Instance& instance) {
    // Both pointers are cleared once released, so a second call does nothing. That happens when a
    // resume fails after the old instance is gone: runFile tears down again.
    if (instance.proc) {
        slot<StreamCloseFn>(filter, SlotStreamClose)();
        uint32_t localWord = 0;
        slot<LocalDownFn>(filter, SlotLocalDown)(0, &localWord);
        slot<FreeProcFn>(filter, SlotFreeProc)(instance.proc);
        instance.proc = nullptr;
    }
    if (instance.stream) {
        // The error has to be taken before the stream is closed, and one already recorded is kept.
        if (!instance.readError) instance.readError = streamReadError(instance.stream);
        closeFileStream(instance.stream);
        instance.stream = nullptr;
    }
}

// Reads until the end break, stopping and resuming as the options say.
// Answers false with ERROR when the protocol cannot go on.
bool readToEnd(const Filter& filter, const Input& input, const std::string& path, const RunOptions& options,
               const UserWords& words, RunContext& context, Instance& instance, std::string& error) {
    for (;;) {
        // Cleared before every read, or an earlier stop would hide a filter that returns too soon.
        context.stopAsked = false;
        slot<StreamReadFn>(filter, SlotStreamRead)(streamHandle(instance.stream), instance.proc);
        // The end is checked before the stop, so a file whose last frame break was also answered
        // with 1 still finishes.
        if (context.endSeen) return true;
        if (!context.stopAsked) {
            error = "the filter returned before the end without being asked to stop";
            return false;
        }
        // Without resumeFresh the next read simply goes on in the same instance.
        if (!options.resumeFresh) continue;

        // Keep the position, drop the instance, and go on in a new one.
        uint8_t save[VW_SAVE_SIZE] = {};
        // The position is told first and then copied into a buffer of the host, since the instance
        // holding it is about to be freed.
        slot<StreamTellFn>(filter, SlotStreamTell)(streamHandle(instance.stream), instance.proc);
        slot<GetDataFn>(filter, SlotGetData)(save, instance.proc);
        tearDown(filter, instance);
        if (instance.readError) return true;  // reported by the caller
        int32_t reopenStatus = 0;
        if (!buildInstance(filter, input, path, options, words, instance, reopenStatus, error))
            return false;
        // The first open answered 0, so any other status now is an error, including the one for
        // files that are not ID3.
        if (reopenStatus != 0) {
            error = "VwStreamOpen answered " + std::to_string(reopenStatus) + " when the file was opened again";
            return false;
        }
        // Must be updated before the next read, because onPutBreak fetches its data from this
        // instance and the old one has been freed.
        context.proc = instance.proc;
        // VwStreamSeek takes no position argument, so the saved data must be put back before it is
        // called.
        slot<SetDataFn>(filter, SlotSetData)(save, instance.proc);
        int32_t seekStatus = slot<StreamSeekFn>(filter, SlotStreamSeek)(streamHandle(instance.stream), instance.proc);
        if (seekStatus != 0) {
            error = "VwStreamSeek answered " + std::to_string(seekStatus) + " when returning to the saved position";
            return false;
        }
    }
}

}  // namespace

bool loadFilter(const std::string& path, Filter& filter, std::string& error) {
    // Clears any older message, so that the one read below belongs to this load.
    dlerror();
    // RTLD_NOW makes unresolved symbols fail here rather than in the middle of a file.
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* why = dlerror();
        error = why ? why : "cannot be loaded";
        // The loader names the file itself; the caller already does.
        if (error.compare(0, path.size() + 2, path + ": ") == 0) error.erase(0, path.size() + 2);
        return false;
    }
    auto getRtns = reinterpret_cast<GetRtnsFn>(dlsym(library, "VwGetRtns"));
    if (!getRtns) {
        error = "the library has no VwGetRtns";
        dlclose(library);
        return false;
    }
    filter = Filter{};
    filter.library = library;
    filter.path = path;
    getRtns(&filter.routines, FilterInterfaceVersion);
    // Checking once here lets the rest of the code call these slots without a null test. On
    // failure the library is unloaded and FILTER is left empty.
    for (int index : kRequiredSlots) {
        if (!filter.routines.slot[index]) {
            error = "the routine table has no entry in slot " + std::to_string(index);
            unloadFilter(filter);
            return false;
        }
    }
    return true;
}

// Routine pointers taken from the filter are invalid after this. An empty filter is accepted and
// stays empty.
void unloadFilter(Filter& filter) {
    if (filter.library) dlclose(filter.library);
    filter = Filter{};
}

std::string filterVersion(const Filter& filter) {
    auto* text = filter.library ? static_cast<const char*>(dlsym(filter.library, "filterver")) : nullptr;
    if (!text) return "unknown";
    // The length is bounded, so a version text that fills its whole array without a terminator is
    // not read past its end.
    std::string version(text, strnlen(text, VW_VERSION_SIZE));
    for (char& c : version)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) c = '?';
    return version;
}

std::string defaultFilterPath() {
    char self[4096];
    // readlink does not terminate the text, so the string below is built from the returned length.
    ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) return "libvs_id3.so";
    std::string path(self, static_cast<size_t>(length));
    size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
    // Beside the tool in a build tree; in the library directory of an
    // installed one (the multiarch one under /usr).
    const std::string multiarch = ID3DUMP_MULTIARCH;
    // The order matters, as the first place that holds the library wins; one beside the tool comes
    // before any library directory.
    for (const std::string& place : {std::string("/"), std::string("/../lib/"), "/../lib/" + multiarch + "/",
                                     std::string("/../lib/i386-linux-gnu/"), std::string("/../lib32/")}) {
        if (place == "/../lib//") continue;  // no multiarch name known
        std::string candidate = dir + place + "libvs_id3.so";
        // Only existence is tested, so a file found here may still fail to load.
        if (access(candidate.c_str(), F_OK) == 0) return candidate;
    }
    return dir + "/libvs_id3.so";
}

RunResult runFile(const Filter& filter, const Input& input, const std::string& path, const RunOptions& options,
                  OutputSink& sink) {
    RunResult result;
    RunContext context;
    context.sink = &sink;
    context.stopEvery = options.stopEvery;
    UserWords words;
    // The sink has not been touched at this point, so sinkStarted stays false and neither failed
    // nor finish is called.
    if (!registerContext(&context, words)) {
        result.outcome = RunOutcome::Failed;
        result.error = "too many files open on one thread";
        return result;
    }
    setFailLargeAlloc(options.failLargeAlloc);
    // Both counts are starting points for the checks at the end, which look only at what this run
    // changed.
    const uint32_t blocksBefore = liveMemoryBlocks();
    const uint32_t strayBefore = contexts.strayCalls;

    Instance instance;
    int32_t openStatus = 0;
    std::string error;
    bool ok = buildInstance(filter, input, path, options, words, instance, openStatus, error);
    if (ok) {
        // From here on the sink is owed a finish, whatever the outcome.
        result.sinkStarted = true;
        sink.streamOpened(openStatus);
        // OK stays true, so a file without a tag still goes through the checks below and can end
        // up as Failed.
        if (openStatus == StatusNotId3) {
            result.outcome = RunOutcome::NoTag;
        } else if (openStatus != 0) {
            ok = false;
            error = "VwStreamOpen answered " + std::to_string(openStatus);
        } else {
            context.getData = slot<GetDataFn>(filter, SlotGetData);
            context.proc = instance.proc;
            slot<StreamSectionFn>(filter, SlotStreamSection)(streamHandle(instance.stream), instance.proc);
            ok = readToEnd(filter, input, path, options, words, context, instance, error);
        }
    }
    // Runs on every path, including a failed build. It must come before the block count is
    // compared, and before the context is unregistered, so that output calls made while closing
    // are not taken for stray ones.
    tearDown(filter, instance);
    setFailLargeAlloc(false);
    unregisterContext(words);

    // The checks run in order and each needs OK to be still true, so the first error found is the
    // one reported. A read error therefore takes precedence over stray calls, and those over
    // blocks left allocated.
    if (ok && instance.readError) {
        ok = false;
        error = errorText(instance.readError);
    }
    if (ok && contexts.strayCalls != strayBefore) {
        ok = false;
        error = "the filter called an output routine with user words it was not given";
    }
    if (ok && liveMemoryBlocks() != blocksBefore) {
        ok = false;
        error = "the filter left " + std::to_string(liveMemoryBlocks() - blocksBefore) + " memory blocks allocated";
    }
    if (!ok) {
        result.outcome = RunOutcome::Failed;
        result.error = error;
        // The sink learns of the failure before finish closes its output.
        if (result.sinkStarted) sink.failed(error);
    }
    if (result.sinkStarted) sink.finish();
    return result;
}

}  // namespace id3dump
