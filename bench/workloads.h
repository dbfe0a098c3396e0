// The files the benchmark reads: a generated library of tagged files like
// real ones, held in memory and also written to a directory, the shared
// corpus, and two scaling series (frames per tag, picture size). Generation
// is deterministic: fixed seeds and a generator of our own, so both builds
// see the same bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

using Bytes = std::vector<uint8_t>;

// The file bytes [offset, offset + length).
struct Span {
    uint32_t offset;
    uint32_t length;
};

struct BenchFile {
    std::string name;
    Bytes bytes;       // empty for a file read from disk
    std::string path;  // where the file lies, for a workload read from disk
    uint32_t v2Bytes = 0;       // consecutive ID3v2 tags from offset 0
    uint32_t trailerBytes = 0;  // 128 when the file ends in an ID3v1 trailer
    uint32_t largeFrames = 0;      // frames of the first ID3v2 tag with bodies above 16,383 bytes
    uint64_t largeFrameBytes = 0;  // and their body bytes
    // The bytes the output needs, in file order, adjacent runs joined: what
    // the limit reads, and what the filter's bytes read are set against.
    //
    // For a generated file the generator knows each frame's layout and
    // records, besides the tag header, each frame's header and its body as
    // far as the renderer's layout reads it: up to the end of its last sent
    // field, with the unsent bytes before it (encoding byte, language code),
    // which are too few to pass over. For the frames generated here that is
    // the whole body of a text, comment, user-defined text or link frame,
    // whose last field runs to the end of the body, and of a picture only
    // the encoding byte, MIME type, picture type and description up to its
    // terminator: the image is never sent. A reader must also look where a
    // further header may be: a frame header's worth where padding begins (a
    // 0 byte there ends the frames) and a tag header's worth just past the
    // tag (another tag may follow). Then the last 128 bytes, where an ID3v1
    // trailer is or would be.
    // The output calls themselves come from the filter's recorded output.
    //
    // For a file the benchmark did not make (the corpus) no layout is known:
    // the whole tags are needed, and every reader must also look where a tag
    // could be although none is: a tag header's worth at the start and past
    // the last tag, and the last 128 bytes (the whole file when shorter).
    std::vector<Span> needed;
    uint32_t neededBytes = 0;
    bool layoutKnown = false;
    uint32_t tagBytes() const { return v2Bytes + trailerBytes; }
};

struct Workload {
    std::string name;      // "library", "corpus", "frames/100", "pictures/1M"
    std::string describe;  // one line for the table heading
    std::vector<BenchFile> files;
    uint64_t tagBytes = 0;     // over all files
    uint64_t neededBytes = 0;  // over all files
    bool onDisk = false;       // every file read from its path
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

// The library's files one at a time, the same as makeLibrary's, so that a
// tree too large to hold can be written (vs_bench --write-tree).
class LibraryGenerator {
public:
    // pictureBytes: 0 for pictures of 20 to 300 KB, else every picture of
    // this size (and from the first such picture on, other files).
    explicit LibraryGenerator(uint32_t pictureBytes = 0);
    BenchFile next();

private:
    uint64_t state_;
    uint32_t pictureBytes_;
    int index_ = 0;
};

Workload makeLibrary(int files);
// Writes the first `files` files of the library (pictures as for
// LibraryGenerator) under dir, a hundred to a subdirectory (000/, 001/, ...),
// leaving alone a file already there with the same bytes. bytes gets their
// total; on failure, answers false with a one-line reason naming the file.
bool writeTree(const std::string& dir, int files, uint32_t pictureBytes, uint64_t& bytes, std::string& error);
Workload makeFrameSeries(uint64_t frames);
Workload makePictureSeries(uint64_t pictureBytes);
// The same files written to dir (made if missing; a file already there with
// the same bytes is left alone, so its pages stay in the cache), as a
// workload that reads them from their paths and holds none of their bytes.
// On failure, answers false with a one-line reason naming the file.
bool writeToDirectory(const Workload& from, const std::string& dir, Workload& onDisk, std::string& error);
// Every regular file under dir, in sorted order; found is false (and the
// workload empty) when dir does not exist.
Workload loadCorpus(const std::string& dir, bool& found);
// The same files read from where they lie (nothing is copied), as a workload
// that holds none of their bytes.
Workload corpusOnDisk(const Workload& corpus);

std::string sizeLabel(uint64_t bytes);  // "16K", "1M"

}  // namespace bench
