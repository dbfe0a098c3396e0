/*
 * Opens the filter library, finds its one exported function and has it fill a table of untyped
 * routine pointers, which are then cast to typed entry points. The steps depend on each other, so
 * the first failure ends the load with a reason in error. Success means that the routines needed
 * to read a file are present; callers must test the remaining entries for null before calling
 * them.
 */
#include "filter_loader.h"

#include <dlfcn.h>

namespace filterloader {

namespace {

// The cast is unchecked, so slot number and type must belong together. Callers take the type from
// the member they assign, which leaves only the number to get right.
template <typename Fn>
Fn slotAs(const FilterRoutines& table, int slot) {
    return reinterpret_cast<Fn>(table.slot[slot]);
}

}  // namespace

bool loadFilter(const std::string& path, uint16_t interfaceVersion, LoadedFilter& filter, std::string& error) {
    filter = LoadedFilter{};
    // RTLD_NOW resolves all functions at once, so an unresolved one fails here and not in the
    // middle of a file.
    filter.library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!filter.library) {
        // dlerror may answer null, from which no std::string can be built.
        const char* why = dlerror();
        error = std::string("cannot load the filter: ") + (why ? why : "dlopen failed");
        return false;
    }
    filter.getRoutines = reinterpret_cast<decltype(&VwGetRtns)>(dlsym(filter.library, "VwGetRtns"));
    if (!filter.getRoutines) {
        error = "the filter exports no VwGetRtns";
        return false;
    }

    // Starts zeroed, so a slot the filter does not fill reads as null and is caught by the check
    // below.
    FilterRoutines table{};
    filter.getRoutines(&table, interfaceVersion);
    EntryPoints& e = filter.entries;
    e.streamOpen = slotAs<decltype(e.streamOpen)>(table, SlotStreamOpen);
    e.streamSection = slotAs<decltype(e.streamSection)>(table, SlotStreamSection);
    e.streamRead = slotAs<decltype(e.streamRead)>(table, SlotStreamRead);
    e.streamTell = slotAs<decltype(e.streamTell)>(table, SlotStreamTell);
    e.streamSeek = slotAs<decltype(e.streamSeek)>(table, SlotStreamSeek);
    e.getInfo = slotAs<decltype(e.getInfo)>(table, SlotGetInfo);
    e.getData = slotAs<decltype(e.getData)>(table, SlotGetData);
    e.setData = slotAs<decltype(e.setData)>(table, SlotSetData);
    e.localUp = slotAs<decltype(e.localUp)>(table, SlotLocalUp);
    e.localDown = slotAs<decltype(e.localDown)>(table, SlotLocalDown);
    e.allocProc = slotAs<decltype(e.allocProc)>(table, SlotAllocProc);
    e.freeProc = slotAs<decltype(e.freeProc)>(table, SlotFreeProc);
    e.setUser = slotAs<decltype(e.setUser)>(table, SlotSetUser);
    e.setSoRtn = slotAs<decltype(e.setSoRtn)>(table, SlotSetSoRtn);
    e.streamClose = slotAs<decltype(e.streamClose)>(table, SlotStreamClose);
    e.streamReadRecord = slotAs<decltype(e.streamReadRecord)>(table, SlotStreamReadRecord);
    e.doSpecial = slotAs<decltype(e.doSpecial)>(table, SlotDoSpecial);

    // Names only the first gap, in this order. A new required routine needs its own line here.
    const char* missing = !e.streamOpen      ? "VwStreamOpen"
                          : !e.streamSection ? "VwStreamSection"
                          : !e.streamRead    ? "VwStreamRead"
                          : !e.allocProc     ? "VwAllocProc"
                          : !e.freeProc      ? "VwFreeProc"
                          : !e.localUp       ? "VwLocalUp"
                          : !e.localDown     ? "VwLocalDown"
                          : !e.setSoRtn      ? "VwSetSoRtn"
                          : !e.setUser       ? "VwSetUser"
                          : !e.streamClose   ? "VwStreamClose"
                                             : nullptr;
    if (missing) {
        error = std::string("the routine table holds no ") + missing;
        return false;
    }
    return true;
}

}  // namespace filterloader
