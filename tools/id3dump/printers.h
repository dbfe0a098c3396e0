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
// Looks at the input open on FD (read with pread, from offset 0).
TagScan scanTags(int fd);

// The tags, in order: {"ID3v2.3", "ID3v1.1"}.
std::vector<std::string> tagNames(const TagScan& scan);
// The same for people: "ID3v2.3, ID3v1.1", or "no tag".
std::string describeTags(const TagScan& scan);

// FILE is the name as given, shown as escapeName does (and in JSON as
// UTF-8, with its bytes beside when it is not); TAGS what scanTags found in
// it. SEVERAL: more than one file is shown in this run.
std::unique_ptr<Printer> makePrinter(Format format, const std::string& file, bool several, const TagScan& tags);

// A file name for a line of text: UTF-8 as it is, but backslashes, control
// characters and bytes that are not UTF-8 escaped ("\\", "\n", "\x01",
// "\xff", "\u{85}"), so that every name stays on its line and can be told
// from every other.
std::string escapeName(const std::string& name);

}  // namespace id3dump
