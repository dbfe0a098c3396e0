// What a run reads: the files named on the command line and, with -r, the
// regular files found under the directories named.
#pragma once

#include <string>
#include <vector>

namespace id3dump {

struct Job {
    std::string path;
    // Named on the command line (rather than found by the walk): a file
    // without a tag is then worth an error line.
    bool named = true;
    // Not empty: PATH could not be walked; this is the reason, reported at
    // this place in the output.
    std::string error;
};

// The jobs for OPERANDS, in order. Without RECURSIVE every operand is one
// job, and so is "-" (standard input) with it. With it, an operand that is a directory (symbolic links to one
// followed, as named) is replaced by the regular files beneath it: entries
// in byte order of their names, subdirectories read where they sort,
// symbolic links and special files left out, an unreadable directory or
// entry one error job.
std::vector<Job> collectJobs(const std::vector<std::string>& operands, bool recursive);

}  // namespace id3dump
