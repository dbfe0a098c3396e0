/*
 * Finds the tags of a file by reading it directly, and collects warnings about frames whose size
 * or compressed body does not fit. scanTags walks the ID3v2 tags from the start, gives each body
 * to scanFrames and then has scanEndTags work on the same TagScan. The reads here use pread, so
 * the descriptor's position does not move. The remaining functions only read the finished scan;
 * tagAt and tagNames share one numbering, the entries of v2 first and the ID3v1 tag after them.
 */
#include "scan.h"

#include "end_tags.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "frames/frame_format.h"
#include "tags/id3v1_format.h"
#include "input/inflate.h"

namespace id3dump {

namespace {

constexpr size_t kHeaderBytes = id3::kTagHeaderLength;
constexpr uint64_t kTrailerBytes = id3::kTrailerLength;
constexpr int kMostTags = 64;  // back to back; more is a loop of garbage
// The stated size comes from the file, so this also bounds the buffer that inflates() allocates:
// 64 * 2^20 = 67108864 bytes.
constexpr uint32_t kMostInflated = 64u << 20;  // larger compressed bodies are not checked

// Drops the zero byte behind each FF: FF 00 E0 becomes FF E0. The test looks at the input and not
// at the result, so FF 00 00 loses only one zero.
std::vector<unsigned char> resynchronised(const unsigned char* b, size_t n) {
    std::vector<unsigned char> out;
    for (size_t i = 0; i < n; ++i)
        if (!(b[i] == 0 && i > 0 && b[i - 1] == 0xFF)) out.push_back(b[i]);
    return out;
}

// Feeds the inflater from memory it does not own. at never passes length, so the subtraction in
// pull cannot wrap, and at the end pull returns 0.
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
// The inflater is given a pointer to source, which therefore must outlive it. The result is true
// only if the stream is done after exactly the stated number of bytes.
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
    // claimed includes the tag header, while end and at count from the start of the body. In a
    // truncated file end lies beyond body.size(), which is why the loop tests both.
    size_t end = tag.claimed - kHeaderBytes;
    // Before ID3v2.4 the flag covers the whole tag, so the zeros are taken out before any frame is
    // located. ID3v2.4 sizes include them, so there it is done per frame further down.
    if (version < 4 && (flags & 0x80)) {
        body = resynchronised(body.data(), body.size());
        end = body.size();  // sizes count the bytes as written
    }
    const size_t header = id3::frameHeaderLength(version);
    // The ID3v2.4 size check looks past each reading of the size within the tag's bytes.
    const auto endsFrame = [&body, end](uint32_t at) {
        return id3::endsFrameAt(at, uint32_t(end), [&body](uint32_t from, uint8_t* into, uint32_t n) {
            const size_t held = from < body.size() ? std::min<size_t>(n, body.size() - from) : 0;
            std::copy_n(body.begin() + long(from), held, into);
            return uint32_t(held);
        });
    };
    id3::FrameHeader frame;
    for (size_t at = 0; at + header <= end && at + header <= body.size() &&
                        id3::readFrameHeader(body.data() + at, version, uint32_t(at + header), endsFrame, &frame);) {
        const std::string id(reinterpret_cast<const char*>(body.data() + at), version == 2 ? 3 : 4);
        const std::string where = "frame " + id + " at offset " + std::to_string(tag.offset + kHeaderBytes + at);
        if (frame.size >= 0x80000000u) return;
        // With end 100, a frame at 60 with a header of 10 and a size of 50 claims up to 120: the
        // warning says 20 bytes, and the frame is cut at 100.
        const uint64_t claimedEnd = at + header + frame.size;
        if (claimedEnd > end)
            warnings.push_back(where + " claims " + std::to_string(claimedEnd - end) +
                               " bytes past its tag's end; it is read up to that end");
        size_t frameEnd = claimedEnd > end ? end : size_t(claimedEnd);
        if (frameEnd > body.size()) frameEnd = body.size();  // the file ends inside it
        const id3::FrameFormat& format = frame.format;
        const size_t start = at + header;
        if (format.compressed && !format.hidden && start + format.prefix <= frameEnd) {
            const unsigned char* statedAt = body.data() + start + format.statedAt;
            // ID3v2.3 states the size as a plain number, ID3v2.4 with seven bits to a byte: 00 00
            // 02 01 is 513 in the first and 257 in the second.
            const uint32_t stated =
                version == 3 ? id3::ID3ReadLongFromBuf(statedAt) : id3::ID3ReadSynchsafeInteger(statedAt);
            // A copy, so that removing zeros from it does not shift the offsets of the frames
            // still to come.
            std::vector<unsigned char> stream(body.begin() + long(start + format.prefix), body.begin() + long(frameEnd));
            if (format.unsynchronised || (version == 4 && (flags & 0x80)))
                stream = resynchronised(stream.data(), stream.size());
            if (stated <= kMostInflated && !inflates(stream.data(), stream.size(), stated))
                warnings.push_back("compressed " + where + " does not inflate to its stated " + std::to_string(stated) +
                                   " bytes; it is passed over");
        }
        // At least one header further on than before, so the walk comes to an end even with frames
        // of size 0.
        at = frameEnd;
    }
}

}  // namespace

// Returns where the run of zeros in front of end begins, searching backwards in chunks: with begin
// 10, end 20 and the last non-zero byte at 14 the result is 15. If all are zero it is begin; if a
// read fails, the zeros found up to then still count.
uint64_t zerosBefore(int fd, uint64_t begin, uint64_t end) {
    unsigned char chunk[4096];
    while (end > begin) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(sizeof chunk, end - begin));
        if (::pread(fd, chunk, n, static_cast<off_t>(end - n)) != static_cast<ssize_t>(n)) return end;
        for (size_t k = n; k-- > 0;)
            if (chunk[k] != 0) return end - n + k + 1;
        end -= n;
    }
    return end;
}


TagScan scanTags(int fd) {
    TagScan scan;
    // readable stays as it was built, and describeTags reports "unreadable" when it is false.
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
        const uint32_t size = id3::ID3ReadSynchsafeInteger(header + 6);
        const uint64_t tagEnd = std::min<uint64_t>(offset + kHeaderBytes + size, scan.fileBytes);
        scan.v2.push_back(TagScan::V2Tag{header[3], offset, kHeaderBytes + size,
                                         zerosBefore(fd, offset + kHeaderBytes, tagEnd), TagScan::AtStart});
        const uint64_t held = scan.fileBytes > offset + kHeaderBytes ? scan.fileBytes - offset - kHeaderBytes : 0;
        // Sized by the smaller of the claim and what the file holds, so a short file with a huge
        // claimed size does not cause a huge allocation.
        std::vector<unsigned char> body(size < held ? size : held);
        const ssize_t got = ::pread(fd, body.data(), body.size(), static_cast<off_t>(offset + kHeaderBytes));
        body.resize(got > 0 ? size_t(got) : 0);
        scanFrames(scan.v2.back(), header[5], std::move(body), scan.frameWarnings);
        // The size in the header counts neither header nor footer. A tag at 0 with size 1000 ends
        // at 1010, or at 1020 with an ID3v2.4 footer.
        const bool footer = header[3] == 4 && (header[5] & id3::kTagHasFooter);
        offset += kHeaderBytes + size + (footer ? id3::kTagFooterLength : 0);
    }

    scanEndTags(fd, scan);
    return scan;
}

// Only the first entry decides; a readable tag behind an unreadable one does not count.
bool TagScan::readableV2() const { return !v2.empty() && v2[0].where != Ape && v2[0].version >= 2 && v2[0].version <= 4; }

long TagScan::tagAt(uint64_t offset) const {
    // Tested first, so an offset in the trailer belongs to the ID3v1 tag even when an ID3v2 tag
    // claims bytes that far. Offsets in no tag, such as audio, give -1.
    if (v1 != V1None && offset >= v1Offset && offset < v1Offset + kTrailerBytes) return static_cast<long>(v2.size());
    for (size_t i = 0; i < v2.size(); ++i)
        if (offset >= v2[i].offset && offset < v2[i].offset + v2[i].claimed) return static_cast<long>(i);
    return -1;
}

// The order is the numbering that tagAt returns, so the two have to change together.
std::vector<std::string> tagNames(const TagScan& scan) {
    std::vector<std::string> names;
    for (const TagScan::V2Tag& tag : scan.v2)
        names.push_back(tag.where == TagScan::Ape     ? "APEv" + std::to_string(tag.version)
                        : tag.where == TagScan::AtEnd ? "ID3v2." + std::to_string(tag.version) + " at the end"
                                                      : "ID3v2." + std::to_string(tag.version));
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
