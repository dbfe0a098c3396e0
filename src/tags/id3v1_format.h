// What an ID3v1 trailer looks like: the last 128 bytes of a file, "TAG" and
// then 125 bytes of fields. The trailer step reads it; id3dump's scan names
// the tags a file holds with it.
#pragma once

#include <stdint.h>

namespace id3 {

constexpr uint32_t kTrailerLength = 128;
constexpr uint32_t kTrailerMarkerLength = 3;  // "TAG"

// ID3v1.1: the comment's last two bytes are a 0 byte and the track number,
// which is never 0. `fields` are the 125 bytes after the marker.
constexpr bool holdsTrackNumber(const uint8_t* fields) { return fields[122] == 0 && fields[123] != 0; }

}  // namespace id3
