#include "invariants.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "services.h"

namespace testhost {

namespace {

// The host's side of the work bound: at each frame break the guard looks at
// the calls made and the bytes asked so far and, once either is over the
// budget, answers the break with a stop so that a runaway file ends early
// instead of exhausting the machine.
struct WorkGuard {
    Recorder* recorder = nullptr;
    const Bytes* file = nullptr;
    WorkBound bound = WorkBound::Linear;
    int reads = 0;
    int opens = 0;  // fresh instances' opens at stops, positions restored after another file
    MemoryStream* stream = nullptr;  // the current instance's stream
    size_t counted = 0;              // its reads already in `asked`
    uint64_t askedSoFar = 0;
    uint64_t deliveredBefore = 0;    // by the streams of earlier instances
    const Id3Proc* proc = nullptr;   // the current instance, whose position record each break shows
    ReadOrder* order = nullptr;
    bool exceeded = false;

    uint64_t asked() {
        if (stream)
            for (; counted < stream->readSizes.size(); ++counted) askedSoFar += stream->readSizes[counted];
        return askedSoFar;
    }
    uint64_t delivered() const { return deliveredBefore + (stream ? stream->bytesDelivered : 0); }
    // The work at which the host stops the filter: the budget, but never more
    // than the ceiling, which keeps a quadratic chain of tags from exhausting
    // the machine while it is still within its per-tag budget.
    uint64_t stopAt() const {
        uint64_t budget = workBudget(*file, reads + 1, bound, opens);
        uint64_t ceiling = std::max(WorkCeiling, workBudget(*file, reads + 1, WorkBound::Linear, opens));
        return std::min(budget, ceiling);
    }
    bool overLimit() {
        uint64_t limit = stopAt();
        return recorder->calls.size() > limit || asked() > limit ||
               delivered() > std::min(limit, readBudget(*file, reads + 1, bound, opens));
    }
};

thread_local WorkGuard* activeGuard = nullptr;

int16_t guardedPutBreak(uint32_t type, uint32_t zero, VwUserWord user1, VwUserWord user2) {
    auto recorded = reinterpret_cast<VwPutBreakFn>(Recorder::routine(RoutinePutBreak));
    int16_t answer = recorded(type, zero, user1, user2);
    WorkGuard* guard = activeGuard;
    if (guard && type == BreakFrame && recorderFor(user1, user2) == guard->recorder) {
        if (guard->order && guard->proc) guard->order->frameEnded(guard->proc->save.framePos);
        if (guard->overLimit()) {
            guard->exceeded = true;
            return 1;
        }
    }
    return answer;
}

struct MemoryMark {
    int live, locked, errors;
    static MemoryMark now() {
        const HostServices& s = services();
        return {s.liveBlocks, s.lockedBlocks, s.lockErrors};
    }
};

// Refusals apply to the blocks a read takes, never to the instance records.
struct RefusalScope {
    RefusalScope(const HostBehaviour& b) {
        services().refuseAll = b.refuseBlocks;
        services().refuseAbove = b.refuseAbove;
    }
    ~RefusalScope() {
        services().refuseAll = false;
        services().refuseAbove = UINT32_MAX;
    }
};

// The file another reading in the same instance takes: frames and runs
// across the first positions of most files, and a trailer where the file
// read has one (what open found, the trailer's presence, is no part of the
// position restored).
const Bytes& otherFile(bool trailer) {
    static const Bytes tagged = join(tag(3, text("TIT2", "B1"), text("TPE1", "B2"),
                                         frame("TXXX", Bytes{0, 'd', 0} + Bytes(6000, 'b')), text("TALB", "B3")),
                                     audio(3000));
    static const Bytes withTrailer = join(tagged, v1({"Bv1"}));
    return trailer ? withTrailer : tagged;
}

bool hasTrailer(const Bytes& file) {
    return file.size() >= 128 && std::memcmp(file.data() + file.size() - 128, "TAG", 3) == 0;
}

// The host's streams deliver reads and tell positions as the behaviour says.
void shapeStream(MemoryStream& stream, const HostBehaviour& behaviour) {
    stream.maxReadChunk = behaviour.readChunk;
    stream.readBlock = behaviour.readBlock;
    stream.wholeReads = behaviour.wholeReads;
    stream.tellUnder = behaviour.tellUnder;
    stream.firstReadAtMost = behaviour.firstReadAtMost;
}

// Reads another file whole in this instance, as a host that reads one
// between a stop and the restored position does: through a stream of the
// same kind, or (`otherKind`) of the other kind, short reads where the
// session's are whole and whole reads where they are shaped, so that how
// that stream is read does not carry over. What it sends and where its
// frames end are no part of the session checked.
void readOtherFile(Instance& instance, Recorder& recorder, WorkGuard& guard, const HostBehaviour& behaviour,
                   bool otherKind) {
    MemoryStream other(otherFile(hasTrailer(*guard.file)));
    HostBehaviour shape = behaviour;
    if (otherKind) {
        const bool whole = behaviour.readChunk == UINT32_MAX && behaviour.readBlock == 0;
        shape = HostBehaviour{};
        if (whole) shape.readChunk = 64;
    }
    shapeStream(other, shape);
    const size_t callsBefore = recorder.calls.size();
    const int endsBefore = recorder.endBreaks, framesBefore = recorder.frameBreaks;
    const BreakPolicy breaks = recorder.breaks;
    ReadOrder* const order = guard.order;
    recorder.breaks = BreakPolicy{};
    guard.order = nullptr;
    if (instance.open(other) == 0) {
        instance.section(other);
        for (int reads = 0; reads < 1000 && recorder.endBreaks == endsBefore; ++reads) instance.read(other);
    }
    instance.close(other);
    guard.order = order;
    recorder.breaks = breaks;
    recorder.frameBreaks = framesBefore;
    recorder.endBreaks = endsBefore;
    recorder.calls.resize(callsBefore);
}

std::string memoryState(const MemoryMark& base) {
    MemoryMark m = MemoryMark::now();
    return std::to_string(m.live - base.live) + " blocks live, " + std::to_string(m.locked - base.locked) +
           " locked, " + std::to_string(m.errors - base.errors) + " lock errors";
}

constexpr size_t MaxViolationLines = 12;

void add(std::vector<std::string>& violations, std::string line) {
    if (violations.size() < MaxViolationLines)
        violations.push_back(std::move(line));
    else if (violations.size() == MaxViolationLines)
        violations.push_back("... and more");
}

std::string at(size_t index, const Call& call) { return "call " + std::to_string(index) + " (" + call.line() + ")"; }

bool isPropertyNumber(uint32_t number, int32_t tagId) {
    // The frame kinds have 77 to 161; a user-defined frame is numbered by its place.
    return (number >= 77 && number <= 161) || number == static_cast<uint32_t>(tagId);
}

}  // namespace

std::string HostBehaviour::describe() const {
    std::string text;
    auto part = [&text](const std::string& p) { text += (text.empty() ? "" : ", ") + p; };
    if (stopEvery) part("stop every " + std::to_string(stopEvery));
    if (resumeFresh) part("resume fresh");
    if (refuseBlocks) part("refuse every block");
    if (refuseAbove != UINT32_MAX) part("refuse blocks above " + std::to_string(refuseAbove));
    if (readChunk != UINT32_MAX) part("reads of at most " + std::to_string(readChunk) + " bytes");
    if (readBlock) part("reads ending at blocks of " + std::to_string(readBlock) + " bytes");
    if (wholeReads) part("the first " + std::to_string(wholeReads) + " reads whole");
    if (otherFileAtStops) part("another file read at each stop");
    if (tellUnder) part("Tell says " + std::to_string(tellUnder) + " bytes less");
    if (firstReadAtMost != UINT32_MAX) part("a first read of at most " + std::to_string(firstReadAtMost) + " bytes");
    if (fileType != 1707) part("file type " + std::to_string(fileType));
    return text.empty() ? "one-shot" : text;
}

std::vector<uint32_t> tagChain(const Bytes& file) {
    std::vector<uint32_t> starts;
    uint64_t pos = 0;
    while (pos + 10 <= file.size() && file[pos] == 'I' && file[pos + 1] == 'D' && file[pos + 2] == '3') {
        const uint8_t* h = file.data() + pos;
        uint32_t size = (uint32_t(h[6] & 0x7F) << 21) | (uint32_t(h[7] & 0x7F) << 14) |
                        (uint32_t(h[8] & 0x7F) << 7) | uint32_t(h[9] & 0x7F);
        if (h[3] >= 2 && h[3] <= 4) starts.push_back(static_cast<uint32_t>(pos));
        pos += 10 + uint64_t(size);
    }
    return starts;
}

// The frames whose body starts with an encoding byte: every text frame, and these.
static const char* const EncodedFrames[] = {"TXXX", "WXXX", "COMM", "USLT", "SYLT", "IPLS", "APIC", "GEOB", "USER",
                                            "OWNE", "COMR", "TXX",  "WXX",  "COM",  "ULT",  "SLT",  "IPL",  "PIC",
                                            "GEO"};

bool startsWithEncoding(const uint8_t* id, size_t idLength) {
    if (id[0] == 'T') return true;
    for (const char* e : EncodedFrames)
        if (std::strlen(e) == idLength && std::memcmp(e, id, idLength) == 0) return true;
    return false;
}

std::vector<size_t> encodingBytes(const Bytes& file) {
    std::vector<size_t> found;
    const size_t n = file.size();
    size_t pos = 0;
    while (pos + 10 <= n && std::memcmp(file.data() + pos, "ID3", 3) == 0) {
        const uint8_t* h = file.data() + pos;
        const uint8_t version = h[3];
        const uint64_t tagEnd = pos + 10 + ((uint64_t(h[6] & 0x7F) << 21) | (uint64_t(h[7] & 0x7F) << 14) |
                                            (uint64_t(h[8] & 0x7F) << 7) | uint64_t(h[9] & 0x7F));
        if (version < 2 || version > 4) {
            pos = size_t(std::min<uint64_t>(tagEnd, n));
            continue;
        }
        if (h[5] & 0xC0) break;  // unsynchronised, or an extended header
        const size_t header = version == 2 ? 6 : 10;
        uint64_t at = pos + 10;
        // A header the tag's end cuts ends the tag's frames.
        while (at + header <= tagEnd && at + header <= n) {
            const uint8_t* f = file.data() + at;
            if (f[0] == 0) break;  // padding; any other header is a frame the walk reads or passes over
            uint64_t size;
            if (version == 2) {
                size = (uint64_t(f[3]) << 16) | (uint64_t(f[4]) << 8) | f[5];
            } else {
                if (f[9] != 0) return found;  // format flags change where the content starts
                size = (uint64_t(f[4]) << 24) | (uint64_t(f[5]) << 16) | (uint64_t(f[6]) << 8) | f[7];
                if (version == 4 && (f[4] | f[5] | f[6] | (f[7] & 0x80))) return found;  // plain or synchsafe?
                if (size >= 0x80000000u) return found;
            }
            const uint64_t body = at + header;
            // The trailer's bytes are read as the trailer too.
            const bool trailer = n >= 128 && body >= n - 128;
            // A frame's content ends at its tag's end: one with none there has no encoding byte.
            if (size > 0 && body < n && body < tagEnd && !trailer && startsWithEncoding(f, version == 2 ? 3 : 4))
                found.push_back(size_t(body));
            at = body + size;
            if (at > tagEnd) return found;  // the ID3v2 part ends with this frame
        }
        if (tagEnd <= pos) break;
        pos = size_t(std::min<uint64_t>(tagEnd, n));
    }
    return found;
}

size_t firstAudioByte(const Bytes& file) {
    uint64_t pos = 0;
    while (pos + 10 <= file.size() && file[pos] == 'I' && file[pos + 1] == 'D' && file[pos + 2] == '3') {
        const uint8_t* h = file.data() + pos;
        pos += 10 + ((uint64_t(h[6] & 0x7F) << 21) | (uint64_t(h[7] & 0x7F) << 14) | (uint64_t(h[8] & 0x7F) << 7) |
                     uint64_t(h[9] & 0x7F));
    }
    return pos < file.size() ? static_cast<size_t>(pos) : file.size();
}

namespace {

uint64_t budgetOf(const Bytes& file, int reads, WorkBound bound, uint64_t cutShortBody, int opens) {
    const uint64_t size = file.size();
    uint64_t reach = size + cutShortBody;
    if (bound == WorkBound::PerTag) {
        for (uint32_t start : tagChain(file)) reach += size - start + cutShortBody;
    }
    return WorkPerFileByte * reach + WorkPerRead * uint64_t(reads > 0 ? reads : 0) +
           WorkPerOpen * uint64_t(opens > 0 ? opens : 0) + WorkPerFile;
}

}  // namespace

// A compressed frame sends what it inflates to: as much as its stated size,
// and no more than deflate can make of the bytes after its header. Every
// place that could hold an ID3v2.3 or 2.4 header flagged compressed is
// counted, with the largest size its prefix could state.
uint64_t inflatedAllowance(const Bytes& file) {
    constexpr uint64_t kMaxRatio = 1032;
    uint64_t allowance = 0;
    for (size_t p = 0; p + 14 <= file.size(); ++p) {
        const uint8_t* f = file.data() + p;
        const auto idChar = [](uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); };
        if (!(f[0] >= 'A' && f[0] <= 'Z') || !idChar(f[1]) || !idChar(f[2]) || !idChar(f[3]) || !(f[9] & 0x88))
            continue;
        uint64_t stated = 0;
        for (size_t at = p + 10; at <= p + 11 && at + 4 <= file.size(); ++at) {
            const uint8_t* b = file.data() + at;
            const uint64_t plain = (uint64_t(b[0]) << 24) | (uint64_t(b[1]) << 16) | (uint64_t(b[2]) << 8) | b[3];
            const uint64_t safe = (uint64_t(b[0] & 0x7F) << 21) | (uint64_t(b[1] & 0x7F) << 14) |
                                  (uint64_t(b[2] & 0x7F) << 7) | (b[3] & 0x7F);
            stated = std::max({stated, plain, safe});
        }
        allowance += std::min(stated, kMaxRatio * (file.size() - p));
    }
    return allowance;
}

uint64_t workBudget(const Bytes& file, int reads, WorkBound bound, int opens) {
    return budgetOf(file, reads, bound, CutShortBody, opens) + WorkPerFileByte * inflatedAllowance(file);
}

uint64_t readBudget(const Bytes& file, int reads, WorkBound bound, int opens) {
    return budgetOf(file, reads, bound, 0, opens);
}

void ReadOrder::read(uint64_t at, uint64_t asked, uint64_t delivered) {
    if (delivered == 0) return;  // takes nothing, and a Seek after it still gives back the Reads before
    const bool afterSeek = afterSeek_;
    afterSeek_ = false;
    // The trailer's read (a Seek to the last 125 bytes, then as many of them
    // as the host delivers, asked again where a read comes up short; or the
    // 125 after a "TAG" where a tag found at the end follows the trailer)
    // comes after the ID3v2 part and takes its own bytes. It asks for all
    // 125: a size peek that lands there is a peek.
    const bool trailerStart = afterSeek && seekTo_ == at && asked == TrailerBytes && trailerRead(at, delivered);
    if (opening_ || trailerStart || (!afterSeek && at == trailerReadOn_)) {
        trailerReadOn_ = opening_ ? UINT64_MAX : at + delivered;
        run_ = Run{};
        return;
    }
    trailerReadOn_ = UINT64_MAX;
    lastRead_ = {at, delivered, taken_};
    // Bytes read ahead and not yet part of a finished frame may be read again
    // (the linear bound on bytes read holds that in check); those of a frame
    // the walk has finished may not.
    if (at < (strict_ ? taken_ : std::min(taken_, consumed_)) && violations_.size() < 3)
        violations_.push_back("Read at " + std::to_string(at) + " delivers " + std::to_string(delivered) +
                              " bytes again, below " + std::to_string(strict_ ? taken_ : consumed_) +
                              (strict_ ? ", the end of the bytes already read" : ", where the frames already read end"));
    // Reads one after the other take one run of bytes (a header may come in pieces).
    if (!run_.valid || afterSeek || run_.end != at) {
        const bool chained = afterSeek && peekChain_.valid;
        run_ = Run{true, at, at, chained ? peekChain_.takenBefore : taken_, afterSeek && seekTo_ == at,
                   chained ? peekChain_.seekFrom : seekFrom_};
    }
    peekChain_.valid = false;
    run_.end = at + delivered;
    taken_ = std::max(taken_, run_.end);
}

bool ReadOrder::trailerRead(uint64_t at, uint64_t delivered) const {
    if (at + TrailerBytes == fileSize_) return true;
    return file_ && at >= 3 && delivered <= TrailerBytes && at + TrailerBytes <= file_->size() &&
           (*file_)[at - 3] == 'T' && (*file_)[at - 2] == 'A' && (*file_)[at - 1] == 'G';
}

void ReadOrder::frameEnded(uint64_t nextFrame) {
    if (nextFrame < consumed_ && violations_.size() < 3)
        violations_.push_back("a frame break says the next frame starts at " + std::to_string(nextFrame) +
                              ", before " + std::to_string(consumed_) + ", where an earlier one said");
    consumed_ = std::max(consumed_, nextFrame);
}

void ReadOrder::seek(uint64_t from, uint64_t to) {
    // A peek that goes on to peek further ahead: the chain of them comes back
    // to where the first began (both readings of an ID3v2.4 size looked at).
    peekChain_.valid = !opening_ && run_.valid && run_.afterSeek && taken_ == run_.end &&
                       run_.end - run_.start <= PeekBytes && to >= run_.end;
    if (peekChain_.valid) peekChain_ = {true, run_.takenBefore, run_.seekFrom};
    afterSeek_ = true;
    seekFrom_ = from;
    seekTo_ = to;
    if (opening_ || !run_.valid || to >= run_.end || taken_ != run_.end) return;
    if (to >= run_.start && run_.end - to <= GivenBack)
        taken_ = std::max(run_.takenBefore, to);
    else if (to == lastRead_.at && lastRead_.at + lastRead_.delivered == run_.end && lastRead_.delivered <= ItemLookBytes)
        taken_ = std::max(lastRead_.takenBefore, to);
    else if (run_.afterSeek && to >= run_.seekFrom && to < run_.start && run_.end - run_.start <= PeekBytes)
        taken_ = run_.takenBefore;
}

std::string CheckedSession::report() const {
    std::string text;
    for (const std::string& v : violations) text += v + "\n";
    return text;
}

void checkCalls(const SessionResult& session, std::vector<std::string>& violations, bool stoppedByHost) {
    const std::vector<Call>& calls = session.calls;
    if (session.openStatus != 0) {
        if (!calls.empty()) add(violations, "a failed open is followed by " + std::to_string(calls.size()) + " calls");
        return;
    }

    // Section start: its three calls, once, before the first read.
    const size_t firstRead = session.readStarts.empty() ? calls.size() : session.readStarts.front();
    const std::vector<Call> section = {
        Call{RoutinePutSectionType, 3, {9, 0, 0, 0}},
        Call{RoutineSetCharSet, 1, {CharSetLatin1, 0, 0, 0}},
        Call{RoutinePutSectionInfo, 4, {27, 0x4000, 0, 0}},
    };
    if (std::vector<Call>(calls.begin(), calls.begin() + static_cast<std::ptrdiff_t>(firstRead)) != section)
        add(violations, "section start does not send exactly PutSectionType, SetCharSet Latin-1, PutSectionInfo");

    struct Open {
        uint32_t type;
        int32_t id;
    };
    std::vector<Open> tags;
    bool unicode = false;
    const bool ended = session.endBreaks > 0;

    for (size_t r = 0; r < session.readStarts.size(); ++r) {
        const size_t begin = session.readStarts[r];
        const size_t end = r + 1 < session.readStarts.size() ? session.readStarts[r + 1] : calls.size();
        const bool last = r + 1 == session.readStarts.size();
        const std::string read = "read " + std::to_string(r + 1) + ": ";
        int endBreaks = 0;

        for (size_t i = begin; i < end; ++i) {
            const Call& c = calls[i];
            const uint32_t a0 = c.args[0];
            const int32_t id = static_cast<int32_t>(c.args[1]);
            switch (c.routine) {
                case RoutinePutChar:
                    if (!unicode && a0 > 0xFF) add(violations, read + at(i, c) + " is no byte under Latin-1");
                    if (unicode && (a0 == 0 || a0 > 0xFFFF))
                        add(violations, read + at(i, c) + " is no UTF-16 unit");
                    break;
                case RoutinePutSpecialChar:
                    if (a0 != SpecialLineBreak) add(violations, read + at(i, c) + " is no line break");
                    break;
                case RoutinePutBreak:
                    if ((a0 != BreakFrame && a0 != BreakEnd) || c.args[1] != 0)
                        add(violations, read + at(i, c) + " has unknown arguments");
                    if (!tags.empty()) add(violations, read + at(i, c) + " comes inside an open tag");
                    if (unicode) add(violations, read + at(i, c) + " comes inside a UTF-16 bracket");
                    if (a0 == BreakEnd) endBreaks++;
                    break;
                case RoutineReportFailure:
                    if (a0 != 1) add(violations, read + at(i, c) + " reports an unknown failure");
                    if (!tags.empty()) add(violations, read + at(i, c) + " comes inside an open tag");
                    break;
                case RoutineBeginTag:
                    if (unicode) add(violations, read + at(i, c) + " opens a tag inside a UTF-16 bracket");
                    if (a0 == TagTypeProperty) {
                        if (!tags.empty()) add(violations, read + at(i, c) + " opens a property inside a tag");
                        if (!isPropertyNumber(c.args[2], id))
                            add(violations, read + at(i, c) + " carries no property number");
                    } else if (a0 == TagTypePropertyName) {
                        if (tags.size() != 1 || tags.back().type != TagTypeProperty)
                            add(violations, read + at(i, c) + " opens a name outside a property");
                        else if (id != tags.back().id || c.args[2] != c.args[1])
                            add(violations, read + at(i, c) + " names another property");
                    } else {
                        add(violations, read + at(i, c) + " opens an unknown tag type");
                    }
                    tags.push_back({a0, id});
                    break;
                case RoutineEndTag:
                    if (unicode) add(violations, read + at(i, c) + " closes a tag inside a UTF-16 bracket");
                    if (tags.empty()) {
                        add(violations, read + at(i, c) + " closes no open tag");
                        break;
                    }
                    if (tags.back().type != a0)
                        add(violations, read + at(i, c) + " closes a tag of another type");
                    else if (a0 == TagTypePropertyName ? id != -1 : id != tags.back().id)
                        add(violations, read + at(i, c) + " closes with the wrong id");
                    tags.pop_back();
                    break;
                case RoutineSetCharSet:
                    if (a0 == CharSetUnicode) {
                        if (unicode) add(violations, read + at(i, c) + " opens a UTF-16 bracket twice");
                        unicode = true;
                    } else if (a0 == CharSetLatin1) {
                        if (!unicode) add(violations, read + at(i, c) + " closes no UTF-16 bracket");
                        unicode = false;
                    } else {
                        add(violations, read + at(i, c) + " names an unknown character set");
                    }
                    break;
                default: add(violations, read + at(i, c) + " is not a call of the reading"); break;
            }
        }

        // Each read call leaves the host between properties, under Latin-1.
        if (!tags.empty()) add(violations, read + "returns with " + std::to_string(tags.size()) + " tags open");
        if (unicode) add(violations, read + "returns inside a UTF-16 bracket");
        if (begin == end) {
            add(violations, read + "sends nothing, not even a break");
            continue;
        }
        const Call& final = calls[end - 1];
        if (last && ended) {
            if (endBreaks != 1 || final.routine != RoutinePutBreak || final.args[0] != BreakEnd)
                add(violations, read + "ends the file with " + std::to_string(endBreaks) +
                                    " end breaks, the last call being " + final.line());
        } else {
            if (endBreaks != 0) add(violations, read + "sends an end break and the reading goes on");
            if (final.routine != RoutinePutBreak || final.args[0] != BreakFrame)
                add(violations, read + "returns without end break after " + final.line());
        }
    }
    if (!ended && !stoppedByHost) add(violations, "the reading stops without end break");
}

CheckedSession runChecked(const Bytes& file, const HostBehaviour& behaviour, WorkBound bound) {
    CheckedSession out;
    SessionResult& result = out.result;
    std::vector<std::string>& violations = out.violations;
    const MemoryMark base = MemoryMark::now();
    const int strayBefore = strayCalls();

    Recorder recorder;
    recorder.breaks.every = behaviour.stopEvery;
    WorkGuard guard;
    guard.recorder = &recorder;
    guard.file = &file;
    guard.bound = bound;
    WorkGuard* outerGuard = activeGuard;
    activeGuard = &guard;
    ReadOrder order(file.size());
    order.setFile(&file);
    guard.order = &order;

    auto newStream = [&] {
        auto s = std::make_unique<MemoryStream>(file);
        shapeStream(*s, behaviour);
        s->observer = &order;
        guard.stream = s.get();
        guard.counted = 0;
        return s;
    };
    auto newInstance = [&] {
        auto i = std::make_unique<Instance>(recorder);
        if (i->valid()) i->registerRoutine(RoutinePutBreak, reinterpret_cast<VwRoutine>(&guardedPutBreak));
        guard.proc = i->proc;
        out.instances++;
        return i;
    };
    auto retire = [&](std::unique_ptr<MemoryStream>& s) {
        guard.asked();
        guard.deliveredBefore += s->bytesDelivered;
        guard.stream = nullptr;
        s.reset();
    };

    auto stream = newStream();
    auto instance = newInstance();
    if (!instance->valid()) {
        activeGuard = outerGuard;
        out.noInstance = true;
        add(violations, "VwAllocProc answered null");
        return out;
    }
    // A restored position after another file was read in the instance reads
    // the end of this one again, as open does.
    auto restore = [&] {
        order.setOpening(true);
        instance->seek(*stream);
        order.setOpening(false);
    };
    auto open = [&] {
        order.setOpening(true);
        const size_t readsBefore = stream->readSizes.size();
        const int32_t status = instance->open(*stream, behaviour.fileType);
        order.setOpening(false);
        // A stream whose first read at open comes up short before the file's
        // end delivers reads short: the filter reads it without runs ahead.
        if (stream->readSizes.size() > readsBefore) {
            const uint64_t asked = stream->readSizes[readsBefore];
            // What the first Read itself delivered: the end read at open reads more.
            const uint64_t first = stream->readDelivered.size() > readsBefore ? stream->readDelivered[readsBefore] : 0;
            const bool shortFirst = first < asked && first < file.size();
            order.setStrict(shortFirst);
            out.firstReadShort = out.firstReadShort || shortFirst;
        }
        return status;
    };
    result.openStatus = open();
    if (result.openStatus != 0 && result.openStatus != StatusNotId3)
        add(violations, "VwStreamOpen answered " + std::to_string(result.openStatus));

    const int maxReads = static_cast<int>(file.size()) * 4 + 1000;
    bool ended = false;
    // A fresh instance's open at a stop, and a position restored after
    // another file was read, find what open finds: each budgeted (work and
    // bytes read) as an open.
    int opensAtStops = 0;
    if (result.openStatus == 0) {
        instance->section(*stream);
        while (recorder.endBreaks == 0) {
            if (guard.exceeded) {
                out.cutOff = true;
                break;
            }
            if (result.reads >= maxReads) {
                add(violations, "no end break after " + std::to_string(result.reads) + " reads");
                break;
            }
            if (result.reads > 0 && behaviour.otherFileAtStops && !behaviour.resumeFresh) {
                instance->tell(*stream);
                const Id3Save save = instance->getData();
                readOtherFile(*instance, recorder, guard, behaviour, result.reads % 2 == 0);
                guard.opens = ++opensAtStops;
                instance->setData(save);
                restore();
            }
            if (result.reads > 0 && behaviour.resumeFresh) {
                instance->tell(*stream);
                Id3Save save = instance->getData();
                instance->close(*stream);
                instance.reset();
                retire(stream);
                MemoryMark m = MemoryMark::now();
                if (m.live != base.live || m.locked != base.locked || m.errors != base.errors)
                    add(violations, "after the teardown at a stop: " + memoryState(base));
                stream = newStream();
                instance = newInstance();
                guard.opens = ++opensAtStops;
                if (!instance->valid() || open() != 0) {
                    result.reopenFailures++;
                    add(violations, "the fresh instance does not open the file again");
                    break;
                }
                if (behaviour.otherFileAtStops) {
                    readOtherFile(*instance, recorder, guard, behaviour, result.reads % 2 == 0);
                    guard.opens = ++opensAtStops;
                }
                instance->setData(save);
                restore();
            }
            result.readStarts.push_back(recorder.calls.size());
            {
                RefusalScope refusal(behaviour);
                instance->read(*stream);
            }
            result.reads++;
            guard.reads = result.reads;
            // Between calls only the instance record is live, and it stays locked.
            MemoryMark m = MemoryMark::now();
            if (m.live != base.live + 1 || m.locked != base.locked + 1 || m.errors != base.errors)
                add(violations, "after read " + std::to_string(result.reads) + ": " + memoryState(base) +
                                    " (the instance record is one)");
        }
        ended = recorder.endBreaks > 0;
        if (ended) {
            // A read after the end sends the end break again, and nothing else.
            const size_t before = recorder.calls.size();
            instance->read(*stream);
            std::vector<Call> again(recorder.calls.begin() + static_cast<std::ptrdiff_t>(before), recorder.calls.end());
            if (again != std::vector<Call>{Call{RoutinePutBreak, 2, {BreakEnd, 0, 0, 0}}})
                add(violations, "a read after the end sends " + std::to_string(again.size()) +
                                    " calls, not the end break alone");
            recorder.calls.resize(before);
            recorder.endBreaks = 1;
        }
    }
    instance->close(*stream);
    instance.reset();
    out.bytesAsked = guard.asked();
    retire(stream);
    out.bytesRead = guard.deliveredBefore;
    activeGuard = outerGuard;

    MemoryMark m = MemoryMark::now();
    if (m.live != base.live || m.locked != base.locked || m.errors != base.errors)
        add(violations, "after the instance was freed: " + memoryState(base));
    if (strayCalls() != strayBefore) add(violations, "output calls with the user words of no recorder");
    if (recorder.userWordErrors) add(violations, "output calls with a wrong second user word");
    if (recorder.nullTagData) add(violations, "BeginTag without tag data");

    result.calls = std::move(recorder.calls);
    result.endBreaks = recorder.endBreaks;
    result.userWordErrors = recorder.userWordErrors;

    out.budget = workBudget(file, result.reads, bound, opensAtStops);
    if (result.calls.size() > out.budget || out.bytesAsked > out.budget)
        add(violations, "work over the budget of " + std::to_string(out.budget) + " for " +
                            std::to_string(file.size()) + " bytes: " + std::to_string(result.calls.size()) +
                            " calls, " + std::to_string(out.bytesAsked) + " bytes asked" +
                            (out.cutOff ? ", stopped by the host" : ""));
    else if (out.cutOff)
        out.ceilingReached = true;
    out.readLimit = readBudget(file, result.reads, bound, opensAtStops);
    if (out.bytesRead > out.readLimit)
        add(violations, "reads over the budget of " + std::to_string(out.readLimit) + " bytes for " +
                            std::to_string(file.size()) + " bytes: " + std::to_string(out.bytesRead) + " bytes read" +
                            (out.cutOff ? ", stopped by the host" : ""));
    // A host whose calls fail leaves the stream where the filter did not put it.
    const bool hostFailed = activeFaults() && activeFaults()->injected > 0;
    if (!hostFailed)
        for (const std::string& v : order.violations()) add(violations, v);
    checkCalls(result, violations, out.cutOff);
    return out;
}

std::string firstDifference(const std::vector<Call>& expected, const std::vector<Call>& actual) {
    size_t n = std::min(expected.size(), actual.size());
    for (size_t i = 0; i < n; ++i) {
        if (!(expected[i] == actual[i]))
            return "call " + std::to_string(i) + ": expected " + expected[i].line() + ", got " + actual[i].line();
    }
    if (expected.size() == actual.size()) return "";
    if (expected.size() > actual.size())
        return std::to_string(expected.size() - n) + " calls missing from call " + std::to_string(n) + " (" +
               expected[n].line() + ")";
    return std::to_string(actual.size() - n) + " calls too many from call " + std::to_string(n) + " (" +
           actual[n].line() + ")";
}

namespace {

bool isSurrogate(const Call& c, uint32_t first) {
    return c.routine == RoutinePutChar && c.args[0] >= first && c.args[0] <= first + 0x3FF;
}

// The start of each frame's calls: after each frame break, and the end.
std::vector<size_t> frameStarts(const std::vector<Call>& calls) {
    std::vector<size_t> starts{0};
    for (size_t i = 0; i < calls.size(); ++i)
        if (calls[i].routine == RoutinePutBreak) starts.push_back(i + 1);
    if (starts.back() != calls.size()) starts.push_back(calls.size());
    return starts;
}

}  // namespace

void checkSurrogatesKept(const std::vector<Call>& refused, const std::vector<Call>& granted,
                         std::vector<std::string>& violations) {
    const std::vector<size_t> r = frameStarts(refused), g = frameStarts(granted);
    for (size_t k = 0; k + 1 < r.size() && k + 1 < g.size(); ++k) {
        for (size_t i = r[k]; i < r[k + 1]; ++i) {
            if (!isSurrogate(refused[i], 0xD800) || (i + 1 < r[k + 1] && isSurrogate(refused[i + 1], 0xDC00)))
                continue;
            const size_t j = g[k] + (i - r[k]);
            if (j + 1 < g[k + 1] && granted[j] == refused[i] && isSurrogate(granted[j + 1], 0xDC00))
                add(violations, at(i, refused[i]) + " is a high surrogate without the low one that follows it " +
                                    "with blocks granted");
        }
    }
}

std::string wideEncodingDifference(const Bytes& file, const HostBehaviour& behaviour, WorkBound bound) {
    Bytes twos = file;
    bool changed = false;
    for (size_t at : encodingBytes(file)) {
        if (twos[at] < 4) continue;
        twos[at] = 2;
        changed = true;
    }
    if (!changed) return "";
    HostBehaviour oneShot = behaviour;
    oneShot.stopEvery = 0;
    oneShot.resumeFresh = false;
    const CheckedSession read = runChecked(file, oneShot, bound), asTwo = runChecked(twos, oneShot, bound);
    if (read.cutOff || asTwo.cutOff) return "";
    const std::string difference = firstDifference(asTwo.result.calls, read.result.calls);
    return difference.empty() ? "" : "encodings 4-255 read otherwise than encoding 2: " + difference;
}

// Whether an ID3v2.3 tag holds a compressed frame whose stated size comes
// near what its bytes in the tag can inflate to (half the deflate ratio, for
// slack) or lies past it. The filter bounds what a body can inflate to by its
// stored bytes, more of them where the tag is unsynchronised, so whether a
// frame stated past the bound is found damaged before its property opens
// depends on how the tag is stored.
static bool holdsCompressedFrameStatedPastItsBytes(const Bytes& tag) {
    if (tag[3] != 3) return false;
    const auto be32 = [&](size_t at) {
        return uint64_t(tag[at]) << 24 | uint64_t(tag[at + 1]) << 16 | uint64_t(tag[at + 2]) << 8 | tag[at + 3];
    };
    // The frames start past an extended header: its size, then as many bytes.
    size_t first = 10;
    if (tag[5] & 0x40) {
        if (tag.size() < 14) return false;
        first = 14 + size_t(std::min<uint64_t>(be32(10), tag.size()));
    }
    for (size_t at = first; at + 14 <= tag.size() && tag[at] != 0;) {
        const uint64_t length = be32(at + 4);
        const uint64_t held = std::min<uint64_t>(length, tag.size() - at - 10);
        if ((tag[at + 9] & 0x80) && held >= 4 && be32(at + 10) > (held - 4 + 256) * 1032 / 2) return true;
        at += 10 + length;
        if (length > tag.size()) break;
    }
    return false;
}

std::string unsynchronisedDifference(const Bytes& file, WorkBound bound) {
    // The first tag, an ID3v2.2 or 2.3 one stored plainly and whole in the
    // file, with an FF byte that unsynchronisation would change.
    if (file.size() < 10 || file[0] != 'I' || file[1] != 'D' || file[2] != '3' || (file[3] != 2 && file[3] != 3) ||
        (file[5] & 0x80) || ((file[6] | file[7] | file[8] | file[9]) & 0x80))
        return "";
    const size_t size = (size_t(file[6]) << 21) | (size_t(file[7]) << 14) | (size_t(file[8]) << 7) | file[9];
    if (10 + size > file.size()) return "";
    // Unsynchronising lengthens the tag: where it reaches into the file's
    // last 128 bytes, it moves what lies where a trailer would be.
    if (10 + size + 128 > file.size()) return "";
    const Bytes tagBytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(10 + size));
    if (std::find(tagBytes.begin() + 10, tagBytes.end(), 0xFF) == tagBytes.end()) return "";
    if (holdsCompressedFrameStatedPastItsBytes(tagBytes)) return "";
    const Bytes stored = unsynchronisedTag(tagBytes);
    if (stored.size() - 10 >= (size_t(1) << 28)) return "";
    const Bytes same = stored + Bytes(file.begin() + static_cast<std::ptrdiff_t>(10 + size), file.end());
    // One-shot, with whole reads and blocks granted: a short read ends an
    // unsynchronised tag (where its stored bytes go on is unknown), a body only
    // in a plain one.
    const CheckedSession plain = runChecked(file, HostBehaviour{}, bound), unsync = runChecked(same, HostBehaviour{}, bound);
    if (plain.cutOff || unsync.cutOff) return "";
    const std::string difference = firstDifference(plain.result.calls, unsync.result.calls);
    return difference.empty() ? "" : "the tag unsynchronised reads otherwise than stored plainly: " + difference;
}

std::string footerDifference(const Bytes& file, WorkBound bound) {
    if (file.size() < 10 || file[0] != 'I' || file[1] != 'D' || file[2] != '3' || file[3] != 4 || (file[5] & 0x10) ||
        ((file[6] | file[7] | file[8] | file[9]) & 0x80))
        return "";
    const size_t size = (size_t(file[6]) << 21) | (size_t(file[7]) << 14) | (size_t(file[8]) << 7) | file[9];
    const size_t end = 10 + size;
    if (end + 128 > file.size()) return "";  // the footer would move what lies where a trailer would be
    // Frames that could run past the tag's end read what follows it: only
    // frames whose sizes read alike either way and end inside the tag (or
    // an extended header, whose size is its own matter) are taken.
    if (file[5] & 0x40) return "";
    for (size_t at = 10; at < end && file[at] != 0;) {
        if (at + 10 > end) return "";  // a header the tag's end cuts
        const uint8_t* b = file.data() + at + 4;
        if ((b[0] | b[1] | b[2]) != 0 || b[3] & 0x80) return "";
        at += 10 + b[3];
        if (at > end) return "";
    }
    Bytes closed(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(end));
    closed[5] |= 0x10;
    Bytes footer(closed.begin(), closed.begin() + 10);
    footer[0] = '3', footer[1] = 'D', footer[2] = 'I';
    const Bytes same = closed + footer + Bytes(file.begin() + static_cast<std::ptrdiff_t>(end), file.end());
    const CheckedSession open = runChecked(file, HostBehaviour{}, bound), withFooter = runChecked(same, HostBehaviour{}, bound);
    if (open.cutOff || withFooter.cutOff) return "";
    const std::string difference = firstDifference(open.result.calls, withFooter.result.calls);
    return difference.empty() ? "" : "the tag closed by a footer reads otherwise than without: " + difference;
}

std::string exactReadingDifference(const Bytes& file, WorkBound bound) {
    // Short of the first run the filter asks for, and of every file that holds one.
    HostBehaviour exact;
    exact.firstReadAtMost = 1000;
    if (file.size() <= exact.firstReadAtMost) return "";
    const CheckedSession ahead = runChecked(file, HostBehaviour{}, bound), exactly = runChecked(file, exact, bound);
    if (ahead.cutOff || exactly.cutOff) return "";
    const std::string difference = firstDifference(ahead.result.calls, exactly.result.calls);
    return difference.empty() ? "" : "the file read exactly reads otherwise than with runs ahead: " + difference;
}

CheckedSession runCheckedAgainstOneShot(const Bytes& file, const HostBehaviour& behaviour, WorkBound bound) {
    CheckedSession run = runChecked(file, behaviour, bound);
    if (behaviour.refuseBlocks || behaviour.refuseAbove != UINT32_MAX) {
        HostBehaviour granted = behaviour;
        granted.stopEvery = 0;
        granted.resumeFresh = false;
        granted.refuseBlocks = false;
        granted.refuseAbove = UINT32_MAX;
        CheckedSession reference = runChecked(file, granted, bound);
        if (!run.cutOff && !reference.cutOff) checkSurrogatesKept(run.result.calls, reference.result.calls, run.violations);
    }
    const bool readsShort = behaviour.readChunk != UINT32_MAX || behaviour.readBlock != 0;
    const bool readsAsWhole = readsShort && !run.firstReadShort;
    if (behaviour.stopEvery == 0 && !readsAsWhole) return run;
    HostBehaviour oneShot = behaviour;
    oneShot.stopEvery = 0;
    oneShot.resumeFresh = false;
    oneShot.otherFileAtStops = false;
    if (readsAsWhole) {
        oneShot.readChunk = UINT32_MAX;
        oneShot.readBlock = 0;
        oneShot.wholeReads = 0;
    }
    CheckedSession reference = runChecked(file, oneShot, bound);
    for (const std::string& v : reference.violations) add(run.violations, "one-shot: " + v);
    if (!run.cutOff && !reference.cutOff) {
        std::string difference = firstDifference(reference.result.calls, run.result.calls);
        if (!difference.empty()) add(run.violations, "differs from the one-shot reading: " + difference);
    }
    return run;
}

}  // namespace testhost
