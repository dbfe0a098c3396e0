// Reading a list of jobs, one after the other or by several workers at once,
// and printing each file's output in the order of the list.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "filter.h"
#include "printers.h"
#include "walk.h"

namespace id3dump {

struct BatchOptions {
    Format format = Format::Human;
    RunOptions run;
    unsigned workers = 1;  // 1: every file on the calling thread
    bool several = false;  // the output names each file (the trace's "# FILE" lines)
    bool progress = false;   // draw the progress line on standard error
    std::vector<std::string> columns;  // the fields of a table's rows
};

struct BatchTotals {
    uint64_t files = 0;       // files read to the end, with or without a tag
    uint64_t id3v2 = 0;       // of those, files that begin with an ID3v2 tag the filter reads
    uint64_t id3v1 = 0;       // ... that end with an ID3v1 trailer
    uint64_t neither = 0;     // ... for which the filter found no ID3 tag
    uint64_t properties = 0;  // properties printed
    uint64_t failures = 0;    // failures the filter reported
    uint64_t errors = 0;      // files and directories that could not be read
    bool allRead = true;      // no error, and every file named holds a tag
};

// Runs every job and prints as it goes: each file's output on standard
// output, its error line on standard error, in the order of JOBS whatever
// the number of workers.
BatchTotals runBatch(const Filter& filter, const std::vector<Job>& jobs, const BatchOptions& options);

}  // namespace id3dump
