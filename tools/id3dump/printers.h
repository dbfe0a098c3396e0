// The three ways id3dump shows a file: lines for people, one JSON object per
// file, and an exact trace of every output-routine call.
#pragma once

#include <memory>
#include <string>

#include "filter.h"

namespace id3dump {

enum class Format { Human, Json, Trace };

// An OutputSink that renders one file into text for standard output.
class Printer : public OutputSink {
public:
    // Everything to print for the file; complete once finish() was called.
    const std::string& output() const { return out_; }

protected:
    std::string out_;
};

// SEVERAL: more than one file is shown in this run.
std::unique_ptr<Printer> makePrinter(Format format, const std::string& file, bool several);

// Which tags the file holds, from its leading tag headers and its last 128
// bytes: "ID3v2.3, ID3v1.1", or "no tag".
std::string describeTags(const std::string& path);

}  // namespace id3dump
