#include "scan.h"

#include "end_tags.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "frames/frame_format.h"
#include "tags/id3v1_format.h"

namespace id3dump {

namespace {

constexpr size_t kHeaderBytes = id3::kTagHeaderLength;
constexpr uint64_t kTrailerBytes = id3::kTrailerLength;
constexpr int kMostTags = 64;  // back to back; more is a loop of garbage

}  // namespace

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
        const bool footer = header[3] == 4 && (header[5] & id3::kTagHasFooter);
        offset += kHeaderBytes + size + (footer ? id3::kTagFooterLength : 0);
    }

    scanEndTags(fd, scan);
    return scan;
}

bool TagScan::readableV2() const { return !v2.empty() && v2[0].where != Ape && v2[0].version >= 2 && v2[0].version <= 4; }

long TagScan::tagAt(uint64_t offset) const {
    if (v1 != V1None && offset >= v1Offset && offset < v1Offset + kTrailerBytes) return static_cast<long>(v2.size());
    for (size_t i = 0; i < v2.size(); ++i)
        if (offset >= v2[i].offset && offset < v2[i].offset + v2[i].claimed) return static_cast<long>(i);
    return -1;
}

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
