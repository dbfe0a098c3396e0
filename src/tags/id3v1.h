// The ID3v1 trailer: the last 128 bytes of the file, opened by "TAG".
#pragma once

#include "input/tag_stream.h"
#include "tags/id3v1_format.h"

namespace id3 {

void ID3ProcessVersion1Tag(TagStream& in, Id3Proc* p);

}  // namespace id3
