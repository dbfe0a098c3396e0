// Seeds of fuzz_protocol in the shapes its mutator works on: bodies larger
// than the work buffer in every text layout that a refused block cuts
// (UTF-16 with surrogate pairs, comments, lyrics, people lists, synchronised
// lyrics), chains of tags with extended headers and unsynchronisation,
// ID3v2.4 frames with a data-length indicator. Every size in them is true;
// the mutator makes them hostile.
#pragma once

#include <vector>

#include "generated_files.h"

namespace fuzzshapes {

std::vector<robustness::NamedFile> shapeSeeds();

}  // namespace fuzzshapes
