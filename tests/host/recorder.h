// Records every output routine call the filter makes, with its arguments,
// and renders the calls as trace lines ("BeginTag 2684420100 1 118").
//
// The filter passes two 32-bit user words to every routine. They cannot hold
// a pointer in the native build, so each recorder takes a slot in a small
// thread-local table: the first word is the slot's key, the second a check
// word. A call whose words do not match a live recorder is counted as stray
// and recorded nowhere.
#pragma once

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "vs_abi.h"

namespace testhost {

// One recorded call: the routine id and the arguments before the user words.
// BeginTag's third argument is stored as the 32-bit value it points to.
struct Call {
    uint16_t routine = 0;
    uint8_t argCount = 0;
    std::array<uint32_t, 4> args{};

    std::string line() const;
    bool operator==(const Call& other) const {
        return routine == other.routine && argCount == other.argCount && args == other.args;
    }
};

// When PutBreak answers nonzero after a frame break. Frame breaks are counted
// from 1 over the life of the recorder; end breaks always answer 0.
struct BreakPolicy {
    std::set<int> stopAfter;  // these frame break numbers
    int every = 0;            // every Nth frame break (0: never)
    int16_t answer = 1;       // the nonzero answer given
};

class Recorder {
public:
    Recorder();
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    VwUserWord user1() const { return user1_; }
    VwUserWord user2() const { return user2_; }

    // The routine this recorder offers for a routine id, or null for an id
    // the filter never calls.
    static VwRoutine routine(uint16_t routineId);
    // The ids of all routines offered, in ascending order.
    static const std::vector<uint16_t>& routineIds();

    std::vector<Call> calls;
    BreakPolicy breaks;
    int frameBreaks = 0;      // BreakFrame calls so far
    int endBreaks = 0;        // BreakEnd calls so far
    int userWordErrors = 0;   // calls that reached this recorder with a wrong second word
    int nullTagData = 0;      // BeginTag calls whose data address was null

    std::vector<std::string> trace() const;
    void clear();

    // Routine bodies, called through the static trampolines.
    void record(uint16_t routine, std::initializer_list<uint32_t> args);
    int16_t onBreak(uint32_t type);

private:
    size_t slot_;
    VwUserWord user1_, user2_;
};

// Finds the recorder for a pair of user words, counting a mismatch.
Recorder* recorderFor(VwUserWord user1, VwUserWord user2);

// Calls on this thread whose user words matched no live recorder, or whose
// second word was not the one its recorder set.
int& strayCalls();

// Trace lines of a call sequence.
std::vector<std::string> traceOf(const std::vector<Call>& calls);

// The frame of the output: every tag call, break, failure and section call,
// and the characters and character-set calls outside any property. What a
// renderer sends inside a property is left out, so the read driver and the
// frame walk can be checked apart from the renderers.
std::vector<std::string> skeletonOf(const std::vector<Call>& calls);

// One trace line per element, joined with newlines: gtest prints a readable
// diff of two such strings.
std::string joined(const std::vector<std::string>& lines);

// The routine name for an id ("BeginTag"), or "Routine<id>".
std::string routineName(uint16_t routineId);

}  // namespace testhost
