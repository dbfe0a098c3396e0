// The two independent ID3 readers the filter is compared with, each turning
// every frame's content into characters so that all sides deliver the same
// information. Built into the native benchmark only (the distribution ships
// them for the native architecture).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "workloads.h"

namespace bench {

// TagLib: MPEG::File on a ByteVectorStream, the ID3v2 and ID3v1 tags read,
// every frame's toString() and every ID3v1 field walked character by
// character. The ByteVectors are made once, before timing, as a host holding
// the bytes in TagLib's own container would.
class TaglibReader {
public:
    explicit TaglibReader(const std::vector<BenchFile>& files);
    ~TaglibReader();
    // Answers the characters delivered.
    uint64_t run(size_t file) const;

private:
    struct Held;
    std::unique_ptr<Held> held_;
};

// The same walk over the file at path, opened the usual way: MPEG::File on
// the path. Answers the characters, or -1 (errno set) when the file could
// not be opened.
int64_t taglibFileRun(const char* path);

// libid3tag: id3_tag_parse on each ID3v2 tag at the start and on the ID3v1
// trailer, every text field of every frame walked character by character.
uint64_t id3tagRun(const BenchFile& file);

// The same walk over the file at path, opened the usual way: id3_file_open
// (which reads both tags and merges them into one), id3_file_tag. Answers
// the characters, or -1 when the file could not be opened.
int64_t id3tagFileRun(const char* path);

}  // namespace bench
