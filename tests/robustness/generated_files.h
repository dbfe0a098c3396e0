// Files built in code for the robustness sweeps and as fuzzing seeds: a tag
// for every frame kind the filter renders, in every version that has an id
// for it and in every text encoding the kind can carry, and a few files of
// whole-file shapes (several tags, extended headers, large and cut-short
// frames, the trailer alone).
#pragma once

#include <string>
#include <vector>

#include "tag_builder.h"

namespace robustness {

struct NamedFile {
    std::string name;  // short, usable as a file name: "v3-TIT2-enc1"
    tagbuilder::Bytes bytes;
    bool truncate = true;  // swept at every length; false for the few whose every prefix costs megabytes of output
};

std::vector<NamedFile> generatedFiles();

// The same, plus every file of the shared corpus when it is there.
std::vector<NamedFile> sweepFiles();

}  // namespace robustness
