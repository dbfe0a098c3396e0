// Host calls that fail on demand. While a FaultPlan is active on a thread,
// every host call the filter makes there (stream Read, Seek and Tell,
// SYSNativeAlloc, Lock, Unlock and Free, and the answer of PutBreak) is
// numbered from 0 in the order made, and the plan decides whether it fails:
// the call at one index, or every call from that index on.
//
//   FaultPlan clean;                  // fails nothing, logs the kind of every call
//   { FaultScope s(clean); runChecked(file); }
//   FaultPlan plan{Fault::ReadFails, 7, /*persist=*/false};
//   { FaultScope s(plan); runChecked(file); }  // the eighth host call, a Read, fails
//
// Header-only: the in-memory stream, the host services and the recorder
// consult it, and a thread without an active plan sees no change.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testhost {

enum class HostCall : uint8_t { Read, Seek, Tell, Alloc, Lock, Unlock, Free, Break };

enum class Fault : uint8_t {
    None,
    ReadFails,     // Read: a failing status, a count of 0, nothing delivered
    ReadShort,     // Read: a failing status, half the bytes asked for (rounded down) delivered
    SeekFails,     // Seek: a failing status, the position unchanged
    TellFails,     // Tell: a failing status, the position not written
    TellMinusOne,  // Tell: a failing status and the position written as -1
    AllocRefused,  // SYSNativeAlloc answers 0
    LockRefused,   // SYSNativeLock answers null
    BreakStops,    // PutBreak answers -1, a stop, whatever the host meant to answer
    StreamGone,    // every Read fails as ReadFails, every Seek and Tell fails
};

constexpr int32_t FailingStatus = -1;

inline bool faultHits(Fault fault, HostCall call) {
    switch (fault) {
        case Fault::ReadFails: case Fault::ReadShort: return call == HostCall::Read;
        case Fault::SeekFails: return call == HostCall::Seek;
        case Fault::TellFails: case Fault::TellMinusOne: return call == HostCall::Tell;
        case Fault::AllocRefused: return call == HostCall::Alloc;
        case Fault::LockRefused: return call == HostCall::Lock;
        case Fault::BreakStops: return call == HostCall::Break;
        case Fault::StreamGone: return call == HostCall::Read || call == HostCall::Seek || call == HostCall::Tell;
        case Fault::None: return false;
    }
    return false;
}

inline const char* faultName(Fault fault) {
    switch (fault) {
        case Fault::None: return "none";
        case Fault::ReadFails: return "Read fails with count 0";
        case Fault::ReadShort: return "Read fails after half";
        case Fault::SeekFails: return "Seek fails";
        case Fault::TellFails: return "Tell fails, position unwritten";
        case Fault::TellMinusOne: return "Tell fails with position -1";
        case Fault::AllocRefused: return "SYSNativeAlloc refused";
        case Fault::LockRefused: return "SYSNativeLock refused";
        case Fault::BreakStops: return "PutBreak answers -1";
        case Fault::StreamGone: return "stream gone";
    }
    return "?";
}

inline const char* hostCallName(HostCall call) {
    switch (call) {
        case HostCall::Read: return "Read";
        case HostCall::Seek: return "Seek";
        case HostCall::Tell: return "Tell";
        case HostCall::Alloc: return "SYSNativeAlloc";
        case HostCall::Lock: return "SYSNativeLock";
        case HostCall::Unlock: return "SYSNativeUnlock";
        case HostCall::Free: return "SYSNativeFree";
        case HostCall::Break: return "PutBreak";
    }
    return "?";
}

struct FaultPlan {
    Fault fault = Fault::None;
    uint64_t at = 0;       // the index of the first failing call
    bool persist = false;  // every call from `at` on that the fault hits fails, not only the one at `at`

    // A filter that loops without end inside one entry point cannot be
    // stopped by the host: past this many calls every call fails (the stream
    // is gone, memory refused, every break answered with a stop) and the run
    // is marked as a runaway.
    uint64_t limit = UINT64_MAX;
    bool runaway = false;

    uint64_t calls = 0;     // host calls numbered so far
    uint64_t injected = 0;  // calls made to fail
    bool logging = true;
    std::vector<HostCall> log;  // the kind of every call, while logging

    // Numbers one call and answers the fault it suffers, or Fault::None.
    Fault next(HostCall call) {
        const uint64_t index = calls++;
        if (index >= limit) {
            runaway = true;
            switch (call) {
                case HostCall::Alloc: return Fault::AllocRefused;
                case HostCall::Lock: return Fault::LockRefused;
                case HostCall::Break: return Fault::BreakStops;
                default: return Fault::StreamGone;
            }
        }
        if (logging) log.push_back(call);
        if (index < at || (!persist && index != at) || !faultHits(fault, call)) return Fault::None;
        ++injected;
        return fault;
    }

    std::string describe() const {
        return std::string(faultName(fault)) + (persist ? " from call " : " at call ") + std::to_string(at);
    }
};

// The plan of the calling thread, or null.
inline FaultPlan*& activeFaults() {
    static thread_local FaultPlan* plan = nullptr;
    return plan;
}

// Numbers a host call under the active plan, if any.
inline Fault hostCallFault(HostCall call) {
    FaultPlan* plan = activeFaults();
    return plan ? plan->next(call) : Fault::None;
}

// Makes a plan active for a scope.
class FaultScope {
public:
    explicit FaultScope(FaultPlan& plan) : outer_(activeFaults()) { activeFaults() = &plan; }
    ~FaultScope() { activeFaults() = outer_; }
    FaultScope(const FaultScope&) = delete;
    FaultScope& operator=(const FaultScope&) = delete;

private:
    FaultPlan* outer_;
};

}  // namespace testhost
