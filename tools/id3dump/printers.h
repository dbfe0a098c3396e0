// The ways id3dump shows a file: lines for people, one JSON object per file,
// a row of a table (TSV or CSV) and an exact trace of every output-routine
// call.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "printer.h"
#include "scan.h"

namespace id3dump {

enum class Format { Human, Json, Tsv, Csv, Trace };

// Whether the format gives a line (or row) for every file, one without a tag
// and one that cannot be read included.
bool accountsForEveryFile(Format format);

// FILE is the name as given; SCAN what scanTags found in it; SEVERAL: more
// than one file is shown in this run; COLUMNS: the table's fields.
std::unique_ptr<Printer> makePrinter(Format format, const std::string& file, bool several, const TagScan& scan,
                                     const std::vector<std::string>& columns);

// The line of a file that could not be read, for the formats that account
// for every file ("" for the others).
std::string unreadableLine(Format format, const std::string& file, const std::string& error,
                           const std::vector<std::string>& columns);

// The fields a table may show, and its header row.
std::vector<std::string> tableFields();
std::string tableHeader(Format format, const std::vector<std::string>& columns);

}  // namespace id3dump
