/*
 * Turns the filter's output calls into Call records and renders them as text. The free functions
 * near the top have the signatures of the output routines; they pass their two trailing user words
 * to recorderFor, which finds the live Recorder in a thread-local slot table, and append the call
 * through record. PutBreak also asks onBreak what to answer. A recorder must be used and destroyed
 * on the thread that made it, since the table belongs to that thread. traceOf and skeletonOf read
 * the finished list without changing it.
 */
#include "recorder.h"

#include "faults.h"

namespace testhost {

namespace {

// Slot i of the table is keyed by the first user word KeyBase + i; the second
// word is derived from the first so that swapped or stale words are caught.
constexpr VwUserWord KeyBase = 0x5EED0000u;
constexpr VwUserWord CheckMask = 0xA5C3F00Fu;

// Holds the address of the recorder in each slot, null once that recorder is gone. Slots are
// reused and the table never shrinks, so a key stays valid as long as its recorder lives.
thread_local std::vector<Recorder*> recorderTable;
thread_local int strayCount = 0;

// The mapping is one to one, so two slots never share a check word. Slot 0 has the key 0x5EED0000
// and the check word 0x04D10FF0; that lies below KeyBase, so swapped words already fail on the
// first one.
VwUserWord checkWordFor(VwUserWord key) { return ~key ^ CheckMask; }

void PutChar(uint32_t code, VwUserWord u1, VwUserWord u2) {
    if (auto* r = recorderFor(u1, u2)) r->record(RoutinePutChar, {code});
}
void PutSpecialChar(uint32_t code, VwUserWord u1, VwUserWord u2) {
    if (auto* r = recorderFor(u1, u2)) r->record(RoutinePutSpecialChar, {code});
}
int16_t PutBreak(uint32_t type, uint32_t zero, VwUserWord u1, VwUserWord u2) {
    auto* r = recorderFor(u1, u2);
    // A stray break answers 0 and returns before the fault plan is consulted.
    if (!r) return 0;
    r->record(RoutinePutBreak, {type, zero});
    int16_t answer = r->onBreak(type);
    // onBreak has already counted this break, so a fault replaces the answer without shifting the
    // numbers of later frame breaks.
    return hostCallFault(HostCall::Break) == Fault::BreakStops ? int16_t(-1) : answer;
}
void PutSectionType(uint32_t a, uint32_t b, uint32_t c, VwUserWord u1, VwUserWord u2) {
    if (auto* r = recorderFor(u1, u2)) r->record(RoutinePutSectionType, {a, b, c});
}
void ReportFailure(uint32_t code, VwUserWord u1, VwUserWord u2) {
    if (auto* r = recorderFor(u1, u2)) r->record(RoutineReportFailure, {code});
}
void BeginTag(uint32_t type, int32_t id, const uint32_t* data, VwUserWord u1, VwUserWord u2) {
    auto* r = recorderFor(u1, u2);
    if (!r) return;
    // The call is still recorded, with 0 as its third argument; only this counter tells a null
    // address from a property number of 0.
    if (!data) r->nullTagData++;
    // The host reads the property number during the call; the filter's
    // variable need not outlive it.
    r->record(RoutineBeginTag, {type, static_cast<uint32_t>(id), data ? *data : 0u});
}
void EndTag(uint32_t type, int32_t id, VwUserWord u1, VwUserWord u2) {
    if (auto* r = recorderFor(u1, u2)) r->record(RoutineEndTag, {type, static_cast<uint32_t>(id)});
}
void SetCharSet(uint32_t charSet, VwUserWord u1, VwUserWord u2) {
    if (auto* r = recorderFor(u1, u2)) r->record(RoutineSetCharSet, {charSet});
}
void PutSectionInfo(uint32_t a, uint32_t b, uint32_t c, uint32_t d, VwUserWord u1, VwUserWord u2) {
    if (auto* r = recorderFor(u1, u2)) r->record(RoutinePutSectionInfo, {a, b, c, d});
}

// Erases the signature so that one return type serves all the routines. The pointer must be cast
// back to its exact original type before it is called.
template <typename Fn>
VwRoutine asRoutine(Fn fn) {
    return reinterpret_cast<VwRoutine>(fn);
}

}  // namespace

Recorder::Recorder() {
    // Takes the lowest empty slot; the table's size stands for "none found" and makes the table
    // grow by one. If slots 0 to 2 exist and slot 1 was released, the next recorder gets slot 1
    // and the key 0x5EED0001.
    slot_ = recorderTable.size();
    for (size_t i = 0; i < recorderTable.size(); ++i) {
        if (!recorderTable[i]) {
            slot_ = i;
            break;
        }
    }
    if (slot_ == recorderTable.size()) recorderTable.push_back(nullptr);
    recorderTable[slot_] = this;
    user1_ = KeyBase + static_cast<VwUserWord>(slot_);
    user2_ = checkWordFor(user1_);
}

// Later calls with these words count as stray until a new recorder takes the slot and, with it,
// the same pair of words.
Recorder::~Recorder() { recorderTable[slot_] = nullptr; }

Recorder* recorderFor(VwUserWord user1, VwUserWord user2) {
    VwUserWord index = user1 - KeyBase;
    if (user1 < KeyBase || index >= recorderTable.size() || !recorderTable[index]) {
        strayCount++;
        return nullptr;
    }
    Recorder* r = recorderTable[index];
    if (user2 != r->user2()) {
        // The first word named a live recorder, so the mismatch is charged to that recorder and to
        // the thread. A bad first word reaches only the thread's stray count.
        r->userWordErrors++;
        strayCount++;
        return nullptr;
    }
    return r;
}

int& strayCalls() { return strayCount; }

VwRoutine Recorder::routine(uint16_t routineId) {
    switch (routineId) {
        case RoutinePutChar: return asRoutine(&PutChar);
        case RoutinePutSpecialChar: return asRoutine(&PutSpecialChar);
        case RoutinePutBreak: return asRoutine(&PutBreak);
        case RoutinePutSectionType: return asRoutine(&PutSectionType);
        case RoutineReportFailure: return asRoutine(&ReportFailure);
        case RoutineBeginTag: return asRoutine(&BeginTag);
        case RoutineEndTag: return asRoutine(&EndTag);
        case RoutineSetCharSet: return asRoutine(&SetCharSet);
        case RoutinePutSectionInfo: return asRoutine(&PutSectionInfo);
        default: return nullptr;
    }
}

const std::vector<uint16_t>& Recorder::routineIds() {
    static const std::vector<uint16_t> ids = {
        RoutinePutChar,       RoutinePutSpecialChar, RoutinePutBreak, RoutinePutSectionType, RoutineReportFailure,
        RoutineBeginTag,      RoutineEndTag,         RoutineSetCharSet, RoutinePutSectionInfo};
    return ids;
}

void Recorder::record(uint16_t routine, std::initializer_list<uint32_t> args) {
    Call call;
    call.routine = routine;
    // The list may hold at most four values, the size of args. Places left over stay 0, which lets
    // Call's equality compare the whole array.
    for (uint32_t a : args) call.args[call.argCount++] = a;
    calls.push_back(call);
}

int16_t Recorder::onBreak(uint32_t type) {
    if (type != BreakFrame) {
        if (type == BreakEnd) endBreaks++;
        return 0;
    }
    frameBreaks++;
    // frameBreaks is already raised, so the first break is number 1. With stopAfter {3} and every
    // 4, breaks 3, 4 and 8 stop. Testing every first keeps the remainder from dividing by zero.
    bool stop = breaks.stopAfter.count(frameBreaks) != 0 || (breaks.every > 0 && frameBreaks % breaks.every == 0);
    return stop ? breaks.answer : 0;
}

std::vector<std::string> Recorder::trace() const { return traceOf(calls); }

// Leaves the break policy and the user words alone. As frameBreaks returns to 0, the policy counts
// from 1 again.
void Recorder::clear() {
    calls.clear();
    frameBreaks = endBreaks = userWordErrors = nullTagData = 0;
}

std::string routineName(uint16_t routineId) {
    switch (routineId) {
        case RoutinePutChar: return "PutChar";
        case RoutinePutSpecialChar: return "PutSpecialChar";
        case RoutinePutBreak: return "PutBreak";
        case RoutinePutSectionType: return "PutSectionType";
        case RoutineReportFailure: return "ReportFailure";
        case RoutineBeginTag: return "BeginTag";
        case RoutineEndTag: return "EndTag";
        case RoutineSetCharSet: return "SetCharSet";
        case RoutinePutSectionInfo: return "PutSectionInfo";
        default: return "Routine" + std::to_string(routineId);
    }
}

std::string Call::line() const {
    std::string text = routineName(routine);
    for (uint8_t i = 0; i < argCount; ++i) {
        // The tag id (second argument of BeginTag and EndTag) is signed.
        bool isTagId = i == 1 && (routine == RoutineBeginTag || routine == RoutineEndTag);
        text += ' ';
        // An id of 0xFFFFFFFF prints as -1. Other arguments print unsigned, since a tag type such
        // as 2684420100 would turn negative as an int32_t.
        text += isTagId ? std::to_string(static_cast<int32_t>(args[i])) : std::to_string(args[i]);
    }
    return text;
}

std::vector<std::string> traceOf(const std::vector<Call>& calls) {
    std::vector<std::string> lines;
    lines.reserve(calls.size());
    for (const Call& c : calls) lines.push_back(c.line());
    return lines;
}

std::vector<std::string> skeletonOf(const std::vector<Call>& calls) {
    std::vector<std::string> lines;
    int depth = 0;
    for (const Call& c : calls) {
        bool content = c.routine == RoutinePutChar || c.routine == RoutinePutSpecialChar ||
                       c.routine == RoutineSetCharSet;
        if (c.routine == RoutineBeginTag) depth++;
        if (!content || depth == 0) lines.push_back(c.line());
        // An end tag without an open one is listed but cannot take depth below 0, so characters
        // after it still count as outside.
        if (c.routine == RoutineEndTag && depth > 0) depth--;
    }
    return lines;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& l : lines) {
        text += l;
        text += '\n';
    }
    return text;
}

}  // namespace testhost
