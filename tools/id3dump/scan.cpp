#include "scan.h"

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

#include "input/inflate.h"

namespace id3dump {

namespace {

constexpr size_t kHeaderBytes = 10;
constexpr size_t kTrailerBytes = 128;
constexpr int kMostTags = 64;  // back to back; more is a loop of garbage
constexpr uint32_t kMostInflated = 64u << 20;  // larger compressed bodies are not checked

uint32_t bigEndian(const unsigned char* b, int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = v << 8 | b[i];
    return v;
}
uint32_t synchsafe(const unsigned char* b) {
    return (b[0] & 0x7Fu) << 21 | (b[1] & 0x7Fu) << 14 | (b[2] & 0x7Fu) << 7 | (b[3] & 0x7Fu);
}
std::vector<unsigned char> resynchronised(const unsigned char* b, size_t n) {
    std::vector<unsigned char> out;
    for (size_t i = 0; i < n; ++i)
        if (!(b[i] == 0 && i > 0 && b[i - 1] == 0xFF)) out.push_back(b[i]);
    return out;
}

struct Held {
    const unsigned char* bytes;
    size_t length, at;
    static uint32_t pull(void* self, uint8_t* into, uint32_t count) {
        Held& h = *static_cast<Held*>(self);
        const size_t n = count < h.length - h.at ? count : h.length - h.at;
        std::copy(h.bytes + h.at, h.bytes + h.at + n, into);
        h.at += n;
        return static_cast<uint32_t>(n);
    }
};
bool inflates(const unsigned char* stream, size_t length, uint32_t stated) {
    Held source{stream, length, 0};
    id3::Inflater inflater(&Held::pull, &source, static_cast<uint32_t>(length), stated);
    if (inflater.failed()) return false;
    std::vector<uint8_t> out(stated);
    inflater.produce(out.data(), 0, stated);
    return inflater.done();
}

// The frames of one tag (BODY: what the file holds of what follows its
// header), looked at as the filter walks them.
void scanFrames(const TagScan::V2Tag& tag, uint8_t flags, std::vector<unsigned char> body,
                std::vector<std::string>& warnings) {
    const uint8_t version = tag.version;
    if (version < 2 || version > 4) return;
    size_t end = tag.claimed - kHeaderBytes;
    if (version < 4 && (flags & 0x80)) {
        body = resynchronised(body.data(), body.size());
        end = body.size();  // sizes count the bytes as written
    }
    const size_t header = version == 2 ? 6 : 10;
    for (size_t at = 0; at + header <= end && at + header <= body.size() && body[at] != 0;) {
        const unsigned char* h = body.data() + at;
        const std::string id(reinterpret_cast<const char*>(h), version == 2 ? 3 : 4);
        const uint64_t size = version == 2 ? bigEndian(h + 3, 3) : version == 3 ? bigEndian(h + 4, 4) : synchsafe(h + 4);
        const std::string where = "frame " + id + " at offset " + std::to_string(tag.offset + kHeaderBytes + at);
        if (size >= 0x80000000u) return;
        const uint64_t claimedEnd = at + header + size;
        if (claimedEnd > end)
            warnings.push_back(where + " claims " + std::to_string(claimedEnd - end) +
                               " bytes past its tag's end; it is read up to that end");
        size_t frameEnd = claimedEnd > end ? end : size_t(claimedEnd);
        if (frameEnd > body.size()) frameEnd = body.size();  // the file ends inside it
        const uint8_t format = version == 2 ? 0 : h[9];
        const bool compressed = version == 3 ? (format & 0x80) && !(format & 0x40)
                                             : version == 4 && (format & 0x08) && (format & 0x01) && !(format & 0x04);
        if (compressed) {
            const size_t prefix = version == 3 ? 4 + ((format & 0x20) ? 1 : 0) : ((format & 0x40) ? 1 : 0) + 4;
            const size_t start = at + header;
            if (start + prefix <= frameEnd) {
                const unsigned char* statedAt = body.data() + start + (version == 3 ? 0 : prefix - 4);
                const uint32_t stated = version == 3 ? bigEndian(statedAt, 4) : synchsafe(statedAt);
                std::vector<unsigned char> stream(body.begin() + long(start + prefix), body.begin() + long(frameEnd));
                if (version == 4 && ((format & 0x02) || (flags & 0x80))) stream = resynchronised(stream.data(), stream.size());
                if (stated <= kMostInflated && !inflates(stream.data(), stream.size(), stated))
                    warnings.push_back("compressed " + where + " does not inflate to its stated " +
                                       std::to_string(stated) + " bytes; it is passed over");
            }
        }
        at = frameEnd;
    }
}

}  // namespace

TagScan scanTags(int fd) {
    TagScan scan;
    if (fd < 0) return scan;
    scan.readable = true;
    struct stat info;
    scan.fileBytes = ::fstat(fd, &info) == 0 && info.st_size > 0 ? static_cast<uint64_t>(info.st_size) : 0;

    // ID3v2 tags back to back from offset 0, each found at the end of the last.
    uint64_t offset = 0;
    for (int count = 0; count < kMostTags; ++count) {
        unsigned char header[kHeaderBytes];
        if (::pread(fd, header, sizeof header, static_cast<off_t>(offset)) != static_cast<ssize_t>(sizeof header) ||
            header[0] != 'I' || header[1] != 'D' || header[2] != '3')
            break;
        const uint32_t size = synchsafe(header + 6);
        scan.v2.push_back(TagScan::V2Tag{header[3], offset, kHeaderBytes + size});
        const uint64_t held = scan.fileBytes > offset + kHeaderBytes ? scan.fileBytes - offset - kHeaderBytes : 0;
        std::vector<unsigned char> body(size < held ? size : held);
        const ssize_t got = ::pread(fd, body.data(), body.size(), static_cast<off_t>(offset + kHeaderBytes));
        body.resize(got > 0 ? size_t(got) : 0);
        scanFrames(scan.v2.back(), header[5], std::move(body), scan.frameWarnings);
        offset += kHeaderBytes + size;
    }

    unsigned char trailer[kTrailerBytes];
    const uint64_t end = scan.fileBytes;
    if (end >= kTrailerBytes &&
        ::pread(fd, trailer, sizeof trailer, static_cast<off_t>(end - kTrailerBytes)) ==
            static_cast<ssize_t>(sizeof trailer) &&
        trailer[0] == 'T' && trailer[1] == 'A' && trailer[2] == 'G')
        scan.v1 = trailer[125] == 0 && trailer[126] != 0 ? TagScan::V1Track : TagScan::V1Plain;
    return scan;
}

bool TagScan::readableV2() const { return !v2.empty() && v2[0].version >= 2 && v2[0].version <= 4; }

long TagScan::tagAt(uint64_t offset) const {
    if (v1 != V1None && offset + kTrailerBytes >= fileBytes && offset < fileBytes) return static_cast<long>(v2.size());
    for (size_t i = 0; i < v2.size(); ++i)
        if (offset >= v2[i].offset && offset < v2[i].offset + v2[i].claimed) return static_cast<long>(i);
    return -1;
}

std::vector<std::string> tagNames(const TagScan& scan) {
    std::vector<std::string> names;
    for (const TagScan::V2Tag& tag : scan.v2) names.push_back("ID3v2." + std::to_string(tag.version));
    if (scan.v1 != TagScan::V1None) names.push_back(scan.v1 == TagScan::V1Track ? "ID3v1.1" : "ID3v1");
    return names;
}

std::string describeTags(const TagScan& scan) {
    if (!scan.readable) return "unreadable";
    std::string tags;
    for (const std::string& name : tagNames(scan)) tags += (tags.empty() ? "" : ", ") + name;
    return tags.empty() ? "no tag" : tags;
}

}  // namespace id3dump
