// The entry points that need no file: the routine table, the instance record,
// the output-routine registry, the info queries and the file-type table.
#include <string.h>

#include "host/host_calls.h"
#include "input/tag_stream.h"
#include "tags/id3v2.h"

using namespace id3;

extern "C" {

// The rows' order is the order in which VwGetInfo hands out the ids, so moving a row changes what
// a host reads at each index. Each name begins with a tab, which is part of the text.
const VwFileType VwGenOverlayId[VW_FILE_TYPES] = {
    {1706, "\tMPEG-1 audio - Layer 3, ID3v1.x"},
    {1707, "\tMPEG-1 audio - Layer 3, ID3v2.x"},
    {1708, "\tID3 Ver 1.x"},
    {1709, "\tID3 Ver 2.x"},
    {1710, "\tMPEG-1 audio - Layer 3"},
    {1711, "\tMPEG-1 audio - Layer 1"},
    {1712, "\tMPEG-1 audio - Layer 2"},
    {1713, "\tMPEG-2 audio - Layer 1"},
    {1714, "\tMPEG-2 audio - Layer 2"},
    {1715, "\tMPEG-2 audio - Layer 3"},
};

// Fills each registry place for which the host has set no routine, so that a place can be called
// without a null test.
int32_t SODummy(void) { return 0; }

// The fixed null range is cleared before the version is looked at, so a host that passes 0 gets
// that clearing and nothing else. The later version tests do not exclude one another: each one
// passed adds its slots to those already written.
void VwGetRtns(FilterRoutines* routines, uint16_t interfaceVersion) {
    VwRoutine* slot = routines->slot;
    for (int i = SlotNullAlwaysFirst; i < VW_ROUTINE_SLOTS; ++i) slot[i] = nullptr;
    if (interfaceVersion == 0) return;
    slot[SlotStreamOpen] = reinterpret_cast<VwRoutine>(&VwStreamOpen);
    slot[SlotStreamSection] = reinterpret_cast<VwRoutine>(&VwStreamSection);
    slot[SlotStreamRead] = reinterpret_cast<VwRoutine>(&VwStreamRead);
    slot[SlotStreamTell] = reinterpret_cast<VwRoutine>(&VwStreamTell);
    slot[SlotStreamSeek] = reinterpret_cast<VwRoutine>(&VwStreamSeek);
    slot[SlotGetInfo] = reinterpret_cast<VwRoutine>(&VwGetInfo);
    slot[SlotGetData] = reinterpret_cast<VwRoutine>(&VwGetData);
    slot[SlotSetData] = reinterpret_cast<VwRoutine>(&VwSetData);
    slot[SlotLocalUp] = reinterpret_cast<VwRoutine>(&VwLocalUp);
    slot[SlotLocalDown] = reinterpret_cast<VwRoutine>(&VwLocalDown);
    slot[SlotAllocProc] = reinterpret_cast<VwRoutine>(&VwAllocProc);
    slot[SlotFreeProc] = reinterpret_cast<VwRoutine>(&VwFreeProc);
    slot[SlotSetUser] = reinterpret_cast<VwRoutine>(&VwSetUser);
    slot[SlotSetSoRtn] = reinterpret_cast<VwRoutine>(&VwSetSoRtn);
    slot[SlotStreamClose] = reinterpret_cast<VwRoutine>(&VwStreamClose);
    for (int i = SlotNullFirst; i <= SlotNullLast; ++i) slot[i] = nullptr;
    slot[SlotStreamReadRecord] = reinterpret_cast<VwRoutine>(&VwStreamReadRecord);
    if (interfaceVersion >= VwInterfaceDoSpecial) slot[SlotDoSpecial] = reinterpret_cast<VwRoutine>(&VwDoSpecial);
    if (interfaceVersion >= VwInterfaceNull19To22)
        for (int i = SlotNullSince23First; i <= SlotNullSince23Last; ++i) slot[i] = nullptr;
    if (interfaceVersion >= VwInterfaceCurrent)
        for (int i = SlotNullSince30First; i <= SlotNullSince30Last; ++i) slot[i] = nullptr;
}

// Only the handle is written here. The output registry is filled by VwLocalUp and the user words
// by VwSetUser.
Id3Proc* VwAllocProc(void) {
    VwHandle handle = SYSNativeAlloc(sizeof(Id3Proc));
    if (handle == 0) return nullptr;
    auto* proc = static_cast<Id3Proc*>(SYSNativeLock(handle));
    if (proc == nullptr) {  // a host that cannot lock what it gave: no instance
        SYSNativeFree(handle);
        return nullptr;
    }
    // The record keeps its own handle, and the memory stays locked until VwFreeProc, so the
    // pointer returned holds for the instance's whole life.
    proc->allocHandle = handle;
    return proc;
}

void VwFreeProc(Id3Proc* proc) {
    // Copied out first, because the record lies in the very memory that the next calls unlock and
    // free.
    VwHandle handle = proc->allocHandle;
    if (handle == 0) return;
    SYSNativeUnlock(handle);
    SYSNativeFree(handle);
}

// Puts the dummy in the whole registry, so routines set earlier are lost: VwSetSoRtn has to come
// after this call.
void VwLocalUp(uint32_t word, uint32_t* destination, Id3Proc* proc) {
    *destination = word;
    // Eight places a step: the reset is a run of stores, not a loop around each.
    const VwRoutine dummy = reinterpret_cast<VwRoutine>(&SODummy);
    VwRoutine* place = proc->OutputRoutines;
    VwRoutine* const end = place + VW_REGISTRY_PLACES;
    for (; end - place >= 8; place += 8)
        place[0] = place[1] = place[2] = place[3] = place[4] = place[5] = place[6] = place[7] = dummy;
    // Takes what is left when the count is no multiple of eight: of 20 places, the loop above
    // would fill 16 and this one the last 4.
    for (; place != end; ++place) *place = dummy;
}

void VwLocalDown(uint32_t word, uint32_t* destination) { *destination = word; }

// An id without a registry place is ignored and the host is not told. A null routine brings the
// dummy back, so no place becomes null through this call.
void VwSetSoRtn(uint16_t routineId, VwRoutine routine, Id3Proc* proc) {
    int place = registryPlace(routineId);
    if (place < 0) return;
    proc->OutputRoutines[place] = routine ? routine : reinterpret_cast<VwRoutine>(&SODummy);
}

void VwSetUser(VwUserWord user1, VwUserWord user2, Id3Proc* proc) {
    proc->userData1 = user1;
    proc->userData2 = user2;
}

// How many bytes are written depends on the id, so the destination must have room for that answer.
// An unknown id returns 0 and leaves the destination untouched. Writing through memcpy lets the
// destination have any alignment.
int16_t VwGetInfo(void* destination, uint16_t infoId) {
    auto put16 = [destination](uint16_t v) { memcpy(destination, &v, sizeof v); };
    auto put32 = [destination](uint32_t v) { memcpy(destination, &v, sizeof v); };
    switch (infoId) {
        case InfoSaveSize: put16(VW_SAVE_SIZE); break;
        case InfoFilterStateSize: put16(VW_FILTER_STATE_SIZE); break;
        case InfoNumber3: case InfoNumber10: case InfoNumber11: put16(0); break;
        case InfoNumber4: put16(VW_INFO_NUMBER_4); break;
        case InfoNumber5: put16(VW_INFO_NUMBER_5); break;
        case InfoFileTypeCount: put16(VW_FILE_TYPES); break;
        case InfoFileTypeIds: {
            uint16_t ids[VW_FILE_TYPES];
            // The ids go out packed, two bytes each and without their names: 1706 at byte 0, 1707
            // at byte 2.
            for (int i = 0; i < VW_FILE_TYPES; ++i) ids[i] = VwGenOverlayId[i].fileTypeId;
            memcpy(destination, ids, sizeof ids);
            break;
        }
        case InfoBuildDate: memcpy(destination, VW_BUILD_DATE, sizeof VW_BUILD_DATE); break;
        case InfoBuildTime: memcpy(destination, VW_BUILD_TIME, sizeof VW_BUILD_TIME); break;
        case InfoNumber12: put32(VW_INFO_NUMBER_12); break;
        case InfoNumber13: put32(0); break;
        default: return 0;
    }
    return 1;
}

// The host's buffer must hold VW_SAVE_SIZE bytes, the number InfoSaveSize reports. The stream
// position in the copy is the one VwStreamTell last stored, so that call comes first.
void VwGetData(void* destination, Id3Proc* proc) { memcpy(destination, &proc->save, VW_SAVE_SIZE); }

// Replaces the saved state only; the stream does not move until VwStreamSeek is called.
void VwSetData(const void* source, Id3Proc* proc) { memcpy(&proc->save, source, VW_SAVE_SIZE); }

int32_t VwStreamTell(HostStream stream, Id3Proc* proc) {
    stream->Tell(stream, &proc->save.streamPos);
    return 0;
}

// Expects the wanted position in the saved state already. The host's Seek comes last because
// finding the tags again reads from the same stream and may leave it elsewhere.
int32_t VwStreamSeek(HostStream stream, Id3Proc* proc) {
    // A restored position may be another file's, or this instance may have
    // read another file since: unless the instance holds this stream as open
    // left it, what open found (the runs, the end, the trailer, the tags
    // there) is found again by open's reads, the stream read as the position
    // says open found it.
    if (!TagStream::holdsOpenOf(stream, proc)) {
        TagStream in(stream, proc, TagStream::Open);
        ID3FindAgainWhatOpenFound(in, proc);
    }
    // The stream's own status, passed through whole.
    return stream->Seek(stream, SeekFromStart, int32_t(proc->save.streamPos));
}

// Does nothing, yet has a slot in the routine table; the instance's memory is released by
// VwFreeProc.
void VwStreamClose(void) {}
void VwStreamReadRecord(void) {}
int32_t VwDoSpecial(void) { return 0; }
void VwGetSectionDataFunc(void) {}
void VwSetSectionDataFunc(void) {}

}  // extern "C"
