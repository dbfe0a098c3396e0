// The files the benchmark reads, all held in memory: a generated library of
// tagged files like real ones, the shared corpus, and two scaling series
// (frames per tag, picture size). Generation is deterministic: fixed seeds
// and a generator of our own, so both builds see the same bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

using Bytes = std::vector<uint8_t>;

struct BenchFile {
    std::string name;
    Bytes bytes;
    uint32_t v2Bytes = 0;       // consecutive ID3v2 tags from offset 0
    uint32_t trailerBytes = 0;  // 128 when the file ends in an ID3v1 trailer
    uint32_t largeFrames = 0;      // frames of the first ID3v2 tag with bodies above 16,383 bytes
    uint64_t largeFrameBytes = 0;  // and their body bytes
    uint32_t tagBytes() const { return v2Bytes + trailerBytes; }
};

struct Workload {
    std::string name;      // "library", "corpus", "frames/100", "pictures/1M"
    std::string describe;  // one line for the table heading
    std::vector<BenchFile> files;
    uint64_t tagBytes = 0;  // over all files
    uint64_t scale = 0;     // series only: frames in the tag, or picture bytes
    bool baseline = false;  // series only: the case with nothing to scale (0)
};

struct WorkloadSizes {
    int libraryFiles = 1000;
    std::vector<uint64_t> frameCounts{0, 10, 100, 1000, 10000};
    std::vector<uint64_t> pictureSizes{0, 16u << 10, 64u << 10, 256u << 10, 1u << 20, 4u << 20, 16u << 20};

    static WorkloadSizes smoke();  // small enough for CI
};

// Finds the bytes a tag reader has to look at: consecutive ID3v2 tags from
// offset 0 (header, body, footer) and 128 bytes when the file ends in "TAG".
void measureTags(BenchFile& file);

Workload makeLibrary(int files);
Workload makeFrameSeries(uint64_t frames);
Workload makePictureSeries(uint64_t pictureBytes);
// Every regular file under dir, in sorted order; found is false (and the
// workload empty) when dir does not exist.
Workload loadCorpus(const std::string& dir, bool& found);

std::string sizeLabel(uint64_t bytes);  // "16K", "1M"

}  // namespace bench
