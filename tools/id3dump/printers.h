// The three ways id3dump shows a file: lines for people, one JSON object per
// file, and an exact trace of every output-routine call.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "filter.h"

namespace id3dump {

enum class Format { Human, Json, Trace };

// An OutputSink that renders one file into text for standard output.
class Printer : public OutputSink {
public:
    // Everything to print for the file; complete once finish() was called.
    const std::string& output() const { return out_; }
    std::string takeOutput() { return std::move(out_); }

protected:
    std::string out_;
};

// SEVERAL: more than one file is shown in this run.
std::unique_ptr<Printer> makePrinter(Format format, const std::string& file, bool several);

// The tags a file holds, as the tool sees them itself: the ID3v2 headers
// back to back from offset 0 and an ID3v1 trailer in the last 128 bytes.
struct TagScan {
    enum V1 { V1None, V1Plain, V1Track };
    bool readable = false;
    std::vector<uint8_t> v2Versions;  // major version of each leading ID3v2 tag
    V1 v1 = V1None;
    // A first tag of a version the filter reads (2, 3 or 4).
    bool readableV2() const;
};
TagScan scanTags(const std::string& path);

// Which tags the file holds: "ID3v2.3, ID3v1.1", or "no tag".
std::string describeTags(const std::string& path);

}  // namespace id3dump
