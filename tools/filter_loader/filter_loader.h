// Loads the filter as a host does (dlopen, then VwGetRtns) and hands out its
// routine table as typed entry points: the one loader of the test host and
// the benchmark.
#pragma once

#include <cstdint>
#include <string>

#include "vs_abi.h"

namespace filterloader {

// The entry points, typed, as the routine table hands them out. A host
// passes its usual arguments to the ones whose arguments the filter ignores.
struct EntryPoints {
    decltype(&VwStreamOpen) streamOpen = nullptr;
    decltype(&VwStreamSection) streamSection = nullptr;
    decltype(&VwStreamRead) streamRead = nullptr;
    decltype(&VwStreamTell) streamTell = nullptr;
    decltype(&VwStreamSeek) streamSeek = nullptr;
    decltype(&VwGetInfo) getInfo = nullptr;
    decltype(&VwGetData) getData = nullptr;
    decltype(&VwSetData) setData = nullptr;
    decltype(&VwLocalUp) localUp = nullptr;
    decltype(&VwLocalDown) localDown = nullptr;
    decltype(&VwAllocProc) allocProc = nullptr;
    decltype(&VwFreeProc) freeProc = nullptr;
    decltype(&VwSetUser) setUser = nullptr;
    decltype(&VwSetSoRtn) setSoRtn = nullptr;
    void (*streamClose)(HostStream, Id3Proc*) = nullptr;
    void (*streamReadRecord)(HostStream, Id3Proc*) = nullptr;
    int32_t (*doSpecial)(HostStream, Id3Proc*) = nullptr;
};

struct LoadedFilter {
    void* library = nullptr;  // the dlopen handle; the library stays loaded
    decltype(&VwGetRtns) getRoutines = nullptr;
    EntryPoints entries;  // from a table filled for the interface version asked for
};

// Loads the library at path and types the routine table it fills for
// interfaceVersion. The entries one file's reading needs (open, section,
// read, close, the instance's allocation, bring-up and teardown, the routine
// and user registration) must be there; the others may be null. On failure
// answers false with a one-line reason that does not name the path.
bool loadFilter(const std::string& path, uint16_t interfaceVersion, LoadedFilter& filter, std::string& error);

}  // namespace filterloader
