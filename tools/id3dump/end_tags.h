// The tags id3dump finds at the end of a file by itself, read back from the
// last byte as the filter reads them: appended ID3v2.4 tags (a footer that
// matches its header), an APE tag, a Lyrics3v2 block passed over, and the
// ID3v1 trailer wherever among them it lies. And the common keys of APE items.
#pragma once

#include <string>

#include "scan.h"

namespace id3dump {

// Adds what lies at the end of the input open on FD to SCAN: the tags after
// its tags at the start (in file order) and the trailer's place.
void scanEndTags(int fd, TagScan& scan);

// The common key of an APE item's key ("Album Artist": album_artist), or null.
const char* apeKey(const std::string& itemKey);

}  // namespace id3dump
