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
    uint32_t readBlock = 0;             // a Read ends at the next multiple of this many bytes (0: anywhere)
    uint32_t wholeReads = 0;            // ... after the first this many Reads of each stream, which arrive whole
    bool otherFileAtStops = false;      // at each stop the instance that reads on first reads another
                                        // file whole, then the position is restored (VwSetData, VwStreamSeek);
                                        // at every second stop through a stream of the other kind (short
                                        // reads where these are whole, whole ones where these are shaped)
    uint32_t tellUnder = 0;             // Tell reports this many bytes less than the position
    uint32_t firstReadAtMost = UINT32_MAX;  // the first Read of each stream delivers at most this many
                                            // bytes, the others what they ask: the stream is read exactly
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
    HostBehaviour& readingToBlocksOf(uint32_t bytes) {
        readBlock = bytes;
        return *this;
    }
    HostBehaviour& readingWholeFirst(uint32_t reads) {
        wholeReads = reads;
        return *this;
    }
    HostBehaviour& readingAnotherFileAtStops() {
        otherFileAtStops = true;
        return *this;
    }
    HostBehaviour& tellingLessBy(uint32_t bytes) {
        tellUnder = bytes;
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
// An open, and a position restored after another file was read in the
// instance, find what open finds: the tag header and one byte where the first
// run ends (11 bytes), the end read, the end run and the trailer. That is a
// constant per open, not a read's: over a stream that delivers short, each
// read is asked again for the rest, the end read's 512 bytes in the smallest
// pieces the hosts deliver after whole reads (64) asking 512 + 448 + ... + 64
// = 2304, the end run's 4 KB asked whole, for the rest, then for at most
// twice what each piece delivers (4 * 4096), the trailer's 125 bytes likewise
// (3 * 128); and the seeks and tells. A fresh instance's open at each stop is
// one of them.
constexpr uint64_t WorkPerOpen = 32 + 11 + 2304 + 4 * 4096 + 3 * 128;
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

// Whether a frame of this id (3 or 4 letters) starts its body with an
// encoding byte: every text frame, and those of the text layouts.
bool startsWithEncoding(const uint8_t* id, size_t idLength);

// The offsets of the encoding bytes of the frames that the read driver
// surely reads where the file stores them: from the start of the chain, in
// tags without unsynchronisation or extended header, of frames without
// format flags (and, in ID3v2.4, with a size that reads the same plain and
// synchsafe), up to the first frame that runs past its tag; none in the last
// 128 bytes, which the trailer reads.
std::vector<size_t> encodingBytes(const Bytes& file);

// `opens`: the fresh instances' opens at stops and the positions restored
// after another file was read.
uint64_t workBudget(const Bytes& file, int reads, WorkBound bound, int opens = 0);
// The bytes Read may deliver: the same without the cut-short bodies, whose
// missing bytes no stream delivers.
uint64_t readBudget(const Bytes& file, int reads, WorkBound bound, int opens = 0);

// The order in which a reading takes the file's bytes. The walk only goes
// on: each frame break's position record says the next frame starts at or
// past where the last one said, and no Read delivers a byte of the frames
// already finished there (bytes read ahead past that point may be read
// again, as a fresh instance does at a resume; the bound on bytes read keeps
// that in proportion). Where the filter reads no run ahead (a stream that
// delivers reads short), no Read delivers a byte before the end of the
// bytes already taken. Looks are no takes:
// - the reads of open (the tag header, the end of the file), made while
//   `opening` is set, and the trailer's read (a Seek to the file's last 125
//   bytes, or to the 125 after a "TAG" where a tag found at the end follows
//   the trailer, then a Read that asks for those 125, and the Reads right
//   after it that ask for the rest; a size peek that lands there asks for
//   PeekBytes and is a peek);
// - bytes given back: a Seek after Reads (no Read between) that moves back
//   over at most the last GivenBack bytes they delivered, not before the
//   first (the next
//   frame's header read with a body, or past the tag's end; a byte looked at
//   after a final FF; the ahead bytes at a stop);
// - a peek: a Seek, a Read of at most PeekBytes there, and a Seek back to
//   where the first Seek started or past it, short of the peek (the ID3v2.4
//   size check; the bytes between are passed over, as a grouping byte is);
//   or several such Seeks and Reads, each further on, and a Seek back so;
// - a look at an APE item: a Seek, a Read of at most ItemLookBytes there (the
//   item's sizes and key), and a Seek back to where that Read began.
// The stream of each instance of a session reports to the same order; where
// a host call fails (faults.h), the stream may stand anywhere and nothing is
// checked.
class ReadOrder : public StreamObserver {
public:
    static constexpr uint64_t GivenBack = 10;  // the longest frame header
    static constexpr uint64_t PeekBytes = 4;
    static constexpr uint64_t ItemLookBytes = 8 + 256;
    static constexpr uint64_t TrailerBytes = 125;  // the trailer's bytes after its "TAG"

    // strict: the filter reads no run ahead (the stream delivers reads
    // short), so no byte it delivered may be read again.
    explicit ReadOrder(uint64_t fileSize, bool strict = false) : fileSize_(fileSize), strict_(strict) {}
    // The file's bytes, where a trailer may lie before the file's end.
    void setFile(const Bytes* file) { file_ = file; }
    void setStrict(bool strict) { strict_ = strict; }

    void read(uint64_t at, uint64_t asked, uint64_t delivered) override;
    void seek(uint64_t from, uint64_t to) override;
    // At a frame break: where the position record says the next frame starts.
    void frameEnded(uint64_t nextFrame);
    void setOpening(bool on) {
        opening_ = on;
        run_ = Run{};
        afterSeek_ = false;
    }
    uint64_t taken() const { return taken_; }
    // One line per Read that went back, the first few of them.
    const std::vector<std::string>& violations() const { return violations_; }

private:
    struct Run {  // the bytes of the last Reads one after the other
        bool valid = false;
        uint64_t start = 0, end = 0;
        uint64_t takenBefore = 0;  // the bytes taken before the first
        bool afterSeek = false;    // the first came right after a Seek ...
        uint64_t seekFrom = 0;     // ... that started here
    };
    bool trailerRead(uint64_t at, uint64_t delivered) const;
    uint64_t fileSize_;
    const Bytes* file_ = nullptr;
    struct {
        uint64_t at = 0, delivered = 0, takenBefore = 0;
    } lastRead_;
    uint64_t taken_ = 0;
    uint64_t consumed_ = 0;  // where the frames already finished end
    bool strict_;
    bool opening_ = false;
    Run run_;
    struct {
        bool valid = false;
        uint64_t takenBefore = 0, seekFrom = 0;  // of the chain's first peek
    } peekChain_;
    bool afterSeek_ = false;  // the last call was a Seek, from seekFrom_ to seekTo_
    uint64_t trailerReadOn_ = UINT64_MAX;  // where the trailer's read goes on, right after its last Read
    uint64_t seekFrom_ = 0, seekTo_ = 0;
    std::vector<std::string> violations_;
};

// One checked session: the protocol from open to the end break (plus one
// more read, which must send the end break alone), then the teardown.
struct CheckedSession {
    SessionResult result;
    uint64_t bytesAsked = 0;  // the sum of the counts the filter asked Read for
    uint64_t bytesRead = 0;   // the sum of the bytes Read delivered
    uint64_t budget = 0;      // of calls and bytes asked
    uint64_t readLimit = 0;   // of bytes read
    int instances = 0;
    bool noInstance = false;      // VwAllocProc answered null: nothing else was run
    bool cutOff = false;          // the host stopped the filter because the work ran over its limit
    bool ceilingReached = false;  // ... the ceiling, with the work still within the budget
    bool firstReadShort = false;  // the first Read of an open came up short before the file's end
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

// Under refused blocks a body is sent as far as the work buffer holds it, to
// its last whole character. A high surrogate that the refused reading sends
// without its low one, where the reading with blocks granted sends the pair
// at the same place among the frame's calls, is half a character cut off.
// Appends one line per such surrogate.
void checkSurrogatesKept(const std::vector<Call>& refused, const std::vector<Call>& granted,
                         std::vector<std::string>& violations);

// Every encoding but 0 (single-byte) and 3 (UTF-8) is 16-bit text read as
// encoding 2 reads it (only encoding 1 guesses little-endian text without a
// mark): the file with each encoding byte of 4-255 (encodingBytes) made 2
// must give the same calls. "" when it does, or where it has no such byte.
std::string wideEncodingDifference(const Bytes& file, const HostBehaviour& behaviour,
                                   WorkBound bound = WorkBound::Linear);

// A tag reads the same stored plainly and unsynchronised: the file's first
// tag (ID3v2.2 or 2.3, stored plainly, holding an FF byte) unsynchronised as
// writers do it must give the same calls. "" when it does or does not apply.
std::string unsynchronisedDifference(const Bytes& file, WorkBound bound = WorkBound::Linear);

// A tag reads the same closed by a footer: the file's first tag (ID3v2.4,
// whole in the file, every frame inside it) with the footer flag set and its
// footer after it must give the same calls. "" when it does or does not apply.
std::string footerDifference(const Bytes& file, WorkBound bound = WorkBound::Linear);

// The tags read the same read exactly: a stream whose first read comes up
// short is read one read per header and body, as a filter without runs
// reads it; where every later read delivers what it asks, the file must give
// the same calls as with runs ahead. "" when it does.
std::string exactReadingDifference(const Bytes& file, WorkBound bound = WorkBound::Linear);

// The behaviour's run checked, and, when it stops, compared call for call
// with a one-shot run of the same host otherwise; when it refuses blocks,
// its surrogates checked against a one-shot run with blocks granted. A
// stream that delivers reads short but whose first read at open arrived
// whole is read ahead, its short reads asked again: it is compared with a
// one-shot run whose reads are all whole.
CheckedSession runCheckedAgainstOneShot(const Bytes& file, const HostBehaviour& behaviour,
                                        WorkBound bound = WorkBound::Linear);

}  // namespace testhost
