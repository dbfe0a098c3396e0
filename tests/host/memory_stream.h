// An in-memory HostStream for tests: all nine operations, a counter for each,
// short reads and failing statuses on demand, and a small named-file table
// for Open (by name and relative). Read, Seek and Tell also fail as an active
// FaultPlan (faults.h) says. An observer, when set, sees where every Read
// took its bytes and every Seek moved the stream.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "faults.h"
#include "vs_abi.h"

namespace testhost {

struct StreamCalls {
    int close = 0, read = 0, seek = 0, tell = 0, getInfo = 0, open = 0, seek64 = 0, tell64 = 0;
    int total() const { return close + read + seek + tell + getInfo + open + seek64 + tell64; }
};

class MemoryStream;

// Told of each Read (the position it read at, the bytes asked for and those
// it delivered) and each Seek call (the position before and after; equal
// when it failed).
struct StreamObserver {
    virtual void read(uint64_t at, uint64_t asked, uint64_t delivered) = 0;
    virtual void seek(uint64_t from, uint64_t to) = 0;

protected:
    ~StreamObserver() = default;
};

// Files that Open can find: by full name, and by base name relative to a stream.
struct FileTable {
    std::map<std::string, std::vector<uint8_t>> files;
    std::vector<std::string> opened;  // every name Open was asked for, with "rel:" for relative opens
    std::vector<MemoryStream*> made;  // streams Open made; owned here
    ~FileTable();
};

class MemoryStream {
public:
    explicit MemoryStream(std::vector<uint8_t> bytes = {}, FileTable* table = nullptr)
        : data(std::move(bytes)), files(table) {
        object_.table = VwStreamTable{&Close, &Read, nullptr, &Seek, &Tell, &GetInfo, &Open, &Seek64, &Tell64};
        object_.self = this;
    }
    MemoryStream(const MemoryStream&) = delete;
    MemoryStream& operator=(const MemoryStream&) = delete;

    HostStream handle() { return &object_.table; }
    static MemoryStream* of(HostStream s) { return reinterpret_cast<Object*>(s)->self; }

    std::vector<uint8_t> data;
    uint64_t position = 0;
    // A stream longer than the bytes held (a file of 4 GiB or more): when
    // nonzero, the stream is this many bytes, `data` at its start, `tail` at
    // its end, zeros between. Beyond 4 GiB the 32-bit Tell fails, as a real
    // file's does.
    uint64_t length = 0;
    std::vector<uint8_t> tail;
    uint64_t size() const { return length ? length : data.size(); }
    StreamCalls calls;
    FileTable* files;
    std::string name;

    // Behaviour on demand.
    uint32_t maxReadChunk = UINT32_MAX;  // a Read delivers at most this many bytes
    uint32_t readBlock = 0;              // a Read ends at the next multiple of this (0: anywhere), as a
                                         // stream over a block cache answers
    uint32_t wholeReads = 0;             // the first this many Reads deliver what is asked whatever
                                         // maxReadChunk and readBlock say
    uint32_t firstReadAtMost = UINT32_MAX;  // the first Read delivers at most this many bytes
    int32_t readStatus = 0;              // status answered by Read (bytes are still delivered when 0)
    uint32_t countOnFailure = 0;         // bytes a failing Read still copies and reports
    bool failedReadLeavesCount = false;  // a failing Read copies nothing and does not write the count
    int32_t seekStatus = 0, tellStatus = 0, seek64Status = 0, tell64Status = 0;
    uint32_t tellUnder = 0;              // Tell and Tell64 report this many bytes less (a stream that grows, or lies)
    int32_t getInfoAnswer = 0;           // 0: the stream offers Seek64 and Tell64
    bool closed = false;
    std::vector<uint32_t> readSizes;     // the count asked for by every Read
    std::vector<uint32_t> readDelivered; // the count every Read delivered
    uint64_t bytesDelivered = 0;         // by every Read
    StreamObserver* observer = nullptr;

private:
    struct Object {
        VwStreamTable table;  // must come first: a HostStream is its address
        MemoryStream* self;
    };
    Object object_;

    static int32_t Close(HostStream s) {
        auto* m = of(s);
        m->calls.close++;
        m->closed = true;
        return 0;
    }
    static int32_t Read(HostStream s, void* buffer, uint32_t count, uint32_t* countRead) {
        auto* m = of(s);
        m->calls.read++;
        m->readSizes.push_back(count);
        bool failing = false;
        switch (hostCallFault(HostCall::Read)) {
            case Fault::ReadFails:
            case Fault::StreamGone: *countRead = 0; m->readDelivered.push_back(0); return FailingStatus;
            case Fault::ReadShort: count /= 2, failing = true; break;
            default: break;
        }
        uint64_t avail = m->position < m->size() ? m->size() - m->position : 0;
        uint64_t n = count;
        if (n > avail) n = avail;
        if (uint32_t(m->calls.read) > m->wholeReads) {
            if (n > m->maxReadChunk) n = m->maxReadChunk;
            if (m->readBlock && n > m->readBlock - m->position % m->readBlock)
                n = m->readBlock - m->position % m->readBlock;
        }
        if (m->calls.read == 1 && n > m->firstReadAtMost) n = m->firstReadAtMost;
        if (m->readStatus != 0 && m->failedReadLeavesCount) {
            m->readDelivered.push_back(0);
            return m->readStatus;
        }
        if (m->readStatus != 0 && n > m->countOnFailure) n = m->countOnFailure;
        if (n && !m->length) std::memcpy(buffer, m->data.data() + m->position, n);
        for (uint64_t i = 0; m->length && i < n; ++i) static_cast<uint8_t*>(buffer)[i] = m->byteAt(m->position + i);
        if (m->observer) m->observer->read(m->position, m->readSizes.back(), n);
        m->bytesDelivered += n;
        m->readDelivered.push_back(static_cast<uint32_t>(n));
        m->position += n;
        *countRead = static_cast<uint32_t>(n);
        return failing ? FailingStatus : m->readStatus;
    }
    uint64_t told() const { return position > tellUnder ? position - tellUnder : 0; }
    uint8_t byteAt(uint64_t at) const {
        if (at < data.size()) return data[at];
        const uint64_t tailStart = size() - tail.size();
        return at >= tailStart ? tail[at - tailStart] : 0;
    }
    bool moveTo(int64_t target) {
        const uint64_t from = position;
        if (target >= 0) position = static_cast<uint64_t>(target);
        if (observer) observer->seek(from, position);
        return target >= 0;
    }
    int64_t base(uint16_t origin) const {
        return origin == SeekFromCurrent ? static_cast<int64_t>(position)
               : origin == SeekFromEnd   ? static_cast<int64_t>(size())
                                         : 0;
    }
    static int32_t Seek(HostStream s, uint16_t origin, int32_t offset) {
        auto* m = of(s);
        m->calls.seek++;
        if (hostCallFault(HostCall::Seek) != Fault::None) return FailingStatus;
        if (m->seekStatus) return m->seekStatus;
        return m->moveTo(m->base(origin) + offset) ? 0 : -1;
    }
    static int32_t Tell(HostStream s, uint32_t* pos) {
        auto* m = of(s);
        m->calls.tell++;
        switch (hostCallFault(HostCall::Tell)) {
            case Fault::TellMinusOne: *pos = UINT32_MAX; return FailingStatus;
            case Fault::None: break;
            default: return FailingStatus;
        }
        if (m->tellStatus) return m->tellStatus;
        *pos = static_cast<uint32_t>(m->told());
        return m->position > UINT32_MAX ? -1 : 0;
    }
    static int32_t GetInfo(HostStream s, uint32_t, uint32_t) {
        auto* m = of(s);
        m->calls.getInfo++;
        return m->getInfoAnswer;
    }
    static int32_t Seek64(HostStream s, uint16_t origin, uint32_t low, int32_t high) {
        auto* m = of(s);
        m->calls.seek64++;
        if (m->seek64Status) return m->seek64Status;
        int64_t offset = static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32) | low);
        return m->moveTo(m->base(origin) + offset) ? 0 : -1;
    }
    static int32_t Tell64(HostStream s, int64_t* pos) {
        auto* m = of(s);
        m->calls.tell64++;
        if (m->tell64Status) return m->tell64Status;
        *pos = static_cast<int64_t>(m->told());
        return 0;
    }
    // Open has no stream argument: by name it looks in the table of the last
    // stream that was asked to open (set by the caller through currentTable()).
    static int32_t Open(HostStream* out, uint32_t type, const void* target, uint32_t) {
        FileTable* table = currentTable();
        std::string wanted;
        if (type == OpenRelative) {
            auto* rec = static_cast<const RelativeOpenRecord*>(target);
            MemoryStream* ref = of(rec->reference);
            ref->calls.open++;
            table = ref->files;
            wanted = std::string(rec->name, strnlen(rec->name, sizeof rec->name));
            if (table) table->opened.push_back("rel:" + wanted);
        } else if (type == OpenByName) {
            wanted = static_cast<const char*>(target);
            if (table) table->opened.push_back(wanted);
        } else {
            return -1;
        }
        if (!table) return -1;
        auto it = table->files.find(wanted);
        if (it == table->files.end()) return -1;
        auto* made = new MemoryStream(it->second, table);
        made->name = wanted;
        table->made.push_back(made);
        *out = made->handle();
        return 0;
    }

public:
    // The file table that a by-name Open looks in (by-name opens carry no stream).
    static FileTable*& currentTable() {
        static thread_local FileTable* table = nullptr;
        return table;
    }
};

inline FileTable::~FileTable() {
    for (auto* m : made) delete m;
}

}  // namespace testhost
