// The keys people know (title, artist, album, date, track, genre, ...), the
// pictures and the chapters of a file, filled from every tag it holds as
// the peers do: the first ID3v2 tag that has a key gives its values, the
// ID3v1 trailer only what no ID3v2 tag has.
#pragma once

#include <string>
#include <vector>

#include "collect.h"

namespace id3dump {

struct CommonKey {
    std::string key;
    std::vector<std::string> values;  // several where the frame held several
    bool integer = false;             // a number for JSON (track_number, ...)
};

struct Picture {
    std::string type;  // by name ("Cover (front)"), or its number
    std::string mime;  // the MIME type, or an ID3v2.2 image format ("PNG")
    std::string description;
};

struct Chapter {
    std::string id;
    double start = 0, end = 0;  // seconds
    std::string title;
};

struct CommonValues {
    std::vector<CommonKey> keys;  // in the order of the key table
    std::vector<Picture> pictures;
    std::vector<Chapter> chapters;
};

CommonValues commonValues(const FileRecord& record, const TagScan& scan);

// The key of a property people know, or null: by the frame that owns its
// number, the frame id of a named frame, or a user-defined frame's name.
const char* commonKeyOf(const Property& property);

// The key of the frame FRAME_ID (a row's id, or a named frame's), or null.
const char* keyOfFrame(const std::string& frameId);

// Every key, in order ("file" not among them).
std::vector<std::string> commonKeyNames();

// A key for people: "album_artist" is "album artist".
std::string keyLabel(const char* key);

}  // namespace id3dump
