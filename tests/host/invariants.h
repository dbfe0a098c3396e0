// What must hold for every session, whatever the file and whatever the host
// does between calls: the filter's output is well formed, it never leaks or
// leaves locked a host block, and its work stays proportional to the file.
//
//   CheckedSession run = runChecked(file, HostBehaviour{}.stoppingEvery(1).resumingFresh());
//   EXPECT_TRUE(run.ok()) << run.report();
//
// Shared by the tests, the fuzz targets and the replay of their findings.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "loader.h"

namespace testhost {

// What the host does during a checked session.
struct HostBehaviour {
    int stopEvery = 0;                  // PutBreak answers 1 after every Nth frame break (0: never)
    bool resumeFresh = false;           // at each stop: save the position, tear the instance down and
                                        // go on in a new one restored from it
    bool refuseBlocks = false;          // every SYSNativeAlloc made during a read answers 0
    uint32_t refuseAbove = UINT32_MAX;  // ... or only those asking for more than this
    uint32_t readChunk = UINT32_MAX;    // a Read delivers at most this many bytes
    uint16_t fileType = 1707;

    HostBehaviour& stoppingEvery(int n) {
        stopEvery = n;
        return *this;
    }
    HostBehaviour& resumingFresh() {
        resumeFresh = true;
        return *this;
    }
    HostBehaviour& refusingBlocks() {
        refuseBlocks = true;
        return *this;
    }
    HostBehaviour& refusingAbove(uint32_t size) {
        refuseAbove = size;
        return *this;
    }
    HostBehaviour& readingAtMost(uint32_t bytes) {
        readChunk = bytes;
        return *this;
    }
    std::string describe() const;
};

// How much work a file may cost.
//
// Linear: a small constant times the file size, plus one frame body that the
// end of the file cuts short (its missing bytes are read as up to 16,383
// zero bytes). The constant: the densest layout, the two-byte groups of the
// equalisation frame, sends three calls per body byte (three values and
// three spaces per two bytes); an empty frame costs at least six bytes of header
// and at most twelve calls (a version-2 reverb frame: the property, nine
// spaces, the break), two per byte; every body and header byte is asked for
// once. Four calls or bytes per byte of file covers both with room.
//
// PerTag: the same allowance once for every tag the read driver can reach.
// A frame is read in full even where it reaches past the end of its tag,
// while the next tag header is read at that end, so each tag of a chain of
// overlapping tags may read on to the end of the file again.
enum class WorkBound { Linear, PerTag };

constexpr uint64_t WorkPerFileByte = 4;
constexpr uint64_t CutShortBody = 16384;
// The seek of each read, the end break, a fresh instance's open; and the
// runs of up to 4 KB a read may ask for beyond what it uses: a fresh
// instance's open (its first run and the trailer), the run where the read
// resumes and one more for an ID3v2.4 size check.
constexpr uint64_t WorkPerRead = 32 + 3 * 4096 + 128;
constexpr uint64_t WorkPerFile = 1024;  // section start, the trailer's seven properties
// The host stops a reading whose calls or asked bytes pass the budget, or,
// under PerTag, this ceiling (or the linear budget where that is larger).
// Stopped at the ceiling within its budget, a reading is no violation.
constexpr uint64_t WorkCeiling = uint64_t(1) << 22;

// The stream offsets of the readable ID3v2 tags that follow each other from
// offset 0, as the read driver finds them (tags of other versions passed over).
std::vector<uint32_t> tagChain(const Bytes& file);
// The offset just past the last tag of the chain, headers of other versions
// included: the first byte that is not tag. At most the file size.
size_t firstAudioByte(const Bytes& file);

uint64_t workBudget(const Bytes& file, int reads, WorkBound bound);

// One checked session: the protocol from open to the end break (plus one
// more read, which must send the end break alone), then the teardown.
struct CheckedSession {
    SessionResult result;
    uint64_t bytesAsked = 0;  // the sum of the counts the filter asked Read for
    uint64_t budget = 0;
    int instances = 0;
    bool noInstance = false;      // VwAllocProc answered null: nothing else was run
    bool cutOff = false;          // the host stopped the filter because the work ran over its limit
    bool ceilingReached = false;  // ... the ceiling, with the work still within the budget
    std::vector<std::string> violations;

    bool ok() const { return violations.empty(); }
    std::string report() const;  // one line per violation
};

CheckedSession runChecked(const Bytes& file, const HostBehaviour& behaviour = {},
                          WorkBound bound = WorkBound::Linear);

// The checks on the recorded calls alone: tags closed by their own EndTag and
// properly nested, character-set brackets balanced with every tag and break
// under Latin-1, the section calls once before the first read, exactly one
// end break per read call that ends the file and none in the others, and
// arguments each routine can take. Appends one line per violation. A
// reading the host stopped early needs no end break.
void checkCalls(const SessionResult& session, std::vector<std::string>& violations, bool stoppedByHost = false);

// Where two call sequences part, or "" when they are equal.
std::string firstDifference(const std::vector<Call>& expected, const std::vector<Call>& actual);

// The behaviour's run checked, and, when it stops, compared call for call
// with a one-shot run of the same host otherwise.
CheckedSession runCheckedAgainstOneShot(const Bytes& file, const HostBehaviour& behaviour,
                                        WorkBound bound = WorkBound::Linear);

}  // namespace testhost
