// The tags a file holds, as id3dump sees them itself from their headers: the
// ID3v2 tags back to back from offset 0, and an ID3v1 trailer in the last
// 128 bytes. Beside the input code, as it reads the input directly.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace id3dump {

struct TagScan {
    enum V1 { V1None, V1Plain, V1Track };
    enum Where { AtStart, AtEnd, Ape };
    struct V2Tag {
        uint8_t version;  // the major version: 2, 3 or 4; an APE tag's 1 or 2
        uint64_t offset;  // where its header starts
        uint64_t claimed; // the bytes its header claims, the header included
        uint64_t zerosFrom;  // where the run of 0 bytes that ends it (its padding) begins, within the file
        Where where = AtStart;  // an ID3v2 tag at the start or at the end, or an APE tag
    };
    bool readable = false;
    std::vector<V2Tag> v2;  // the ID3v2 tags at the start, then the tags found at the end in file order
    // Frames the filter reads other than as stored, of which it tells
    // nothing: one claiming past its tag's end (cut there), a compressed one
    // whose stream does not inflate to its stated size (passed over).
    std::vector<std::string> frameWarnings;
    V1 v1 = V1None;
    uint64_t v1Offset = 0;
    uint64_t fileBytes = 0;

    bool fromApe(long place) const { return place >= 0 && size_t(place) < v2.size() && v2[size_t(place)].where == Ape; }

    // A first tag of a version the filter reads (2, 3 or 4).
    bool readableV2() const;
    // The ID3v2 tag whose claimed bytes hold OFFSET (its place in v2), v2.size()
    // for the trailer, or -1.
    long tagAt(uint64_t offset) const;
    // Whether the ID3v2 tag at PLACE claims more bytes than the file holds.
    bool cutShort(size_t place) const { return v2[place].offset + v2[place].claimed > fileBytes; }
};

// Looks at the input open on FD (read with pread, from offset 0).
TagScan scanTags(int fd);
// Where the 0 bytes before END begin, read backwards from END down to BEGIN.
uint64_t zerosBefore(int fd, uint64_t begin, uint64_t end);

// The tags, in order: {"ID3v2.3", "ID3v1.1"}.
std::vector<std::string> tagNames(const TagScan& scan);
// The same for people: "ID3v2.3, ID3v1.1", or "no tag".
std::string describeTags(const TagScan& scan);

}  // namespace id3dump
