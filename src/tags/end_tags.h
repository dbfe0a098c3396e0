// The tags found at the end of a file: an ID3v2 tag closed by a footer
// ("3DI", the header's copy), an APE tag (closed by "APETAGEX"), a Lyrics3v2
// block passed over, and the ID3v1 trailer, in any order real taggers leave
// them, read back from the end at open.
#pragma once

#include "tags/id3v2.h"

namespace id3 {

struct EndFound {
    bool trailer;  // an ID3v1 trailer
    bool id3v2;    // an ID3v2 tag whose footer matches its header
};

// Reads the end of the stream and keeps its layout in the tag stream. Nothing
// is taken that starts before `floor` (the end of the tag at the start).
EndFound ID3FindEndTags(TagStream& in, uint32_t floor);

// The items of the APE tag from framePos to tagEnd, itemsLeft of them: each
// a named property and a frame break.
WalkEnd ID3ProcessApeItems(TagStream& in, Id3Proc* p);

}  // namespace id3
