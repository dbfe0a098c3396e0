// The one writer of ID3 tags in code, for the tests, the sample, the
// benchmark's workloads and the fuzz seeds:
//
//   tag(3, text("TIT2", "Song"), frame("XXXX", {1, 2}), padding(20))
//   tag(TagShape(4).extendedHeader(12), text("TIT2", "A")) + audio(64) + v1({"Title"})
//
// Frames are laid out for the tag's major version: 6-byte headers with a
// 24-bit size for version 2, 10-byte headers with a plain 32-bit size for
// version 3 and a synchsafe size for version 4 (and every other version).
// It writes what it is told, damaged shapes included, and checks nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tagbuilder {

using Bytes = std::vector<uint8_t>;

Bytes bytesOf(const std::string& text);
Bytes operator+(Bytes a, const Bytes& b);

Bytes synchsafe32(uint32_t value);  // 4 bytes, 7 bits each, most significant first
Bytes be32(uint32_t value);
Bytes be24(uint32_t value);

// The text encodings a frame's encoding byte names.
enum Encoding : uint8_t {
    Latin1 = 0,
    Utf16 = 1,           // with a byte-order mark (written little-endian)
    Utf16BigEndian = 2,  // without a mark
    Utf8 = 3,
};
// Text in one of those encodings (a character Latin-1 cannot hold as '?'),
// followed, when terminated, by the encoding's zero character.
Bytes encode(uint8_t encoding, const std::u32string& text, bool terminated = true);

// How a compressed frame is stored: `stream`, a zlib stream made by the
// caller (the builder links no zlib), inflates to `inflatedSize` bytes.
struct Compression {
    Bytes stream;
    uint32_t inflatedSize;
    std::optional<uint8_t> group;     // a grouping byte before the content
    bool unsynchronisedBody = false;  // version 4: the stream stored unsynchronised
};

// One element of a tag body: a frame (serialised for the tag's version) or raw bytes.
struct TagItem {
    bool isFrame = false;
    std::string id;
    Bytes body;
    std::optional<Bytes> sizeField;  // the header's size bytes as given, instead of the body length
    uint8_t flags[2] = {0, 0};
    Bytes raw;
    std::optional<Compression> compression;  // the body is then the stream and what goes before it

    Bytes serialise(int version) const;
};

TagItem frame(const std::string& id, Bytes body);
// A frame whose header carries these size bytes (3 for version 2, else 4),
// whatever the body length.
TagItem frameWithSize(const std::string& id, Bytes sizeField, Bytes body);
// A text-information frame: the encoding byte, then the text.
TagItem text(const std::string& id, const std::string& value, uint8_t encoding = 0);
// A compressed frame, laid out for the tag's version: version 3 with flag
// 0x80 and the inflated size (4 bytes) before the stream, then the grouping
// byte (flag 0x20); version 4 with flags 0x08 and 0x01, the grouping byte
// (flag 0x40) and then the data-length indicator (synchsafe) before the
// stream, and flag 0x02 where the stream is unsynchronised.
TagItem compressedFrame(const std::string& id, Compression compression);
TagItem padding(size_t count);
TagItem raw(Bytes bytes);

// The tag header and what precedes the frames.
struct TagShape {
    int version;
    uint8_t revision = 0;
    uint8_t flags = 0;
    std::optional<uint32_t> size;  // the header's tag size instead of the real body length
    Bytes extended;                // bytes between the header and the first frame

    explicit TagShape(int majorVersion) : version(majorVersion) {}
    TagShape& withFlags(uint8_t headerFlags) {
        flags |= headerFlags;
        return *this;
    }
    TagShape& unsynchronised() { return withFlags(0x80); }
    TagShape& withSize(uint32_t tagSize) {
        size = tagSize;
        return *this;
    }
    // Sets the extended-header flag and writes an extended header whose size
    // field holds sizeField in this version's encoding (plain for version 3,
    // else synchsafe), followed by as many bytes as that size says remain:
    // sizeField for version 3, sizeField - 4 otherwise.
    TagShape& extendedHeader(uint32_t sizeField);
    // Sets the extended-header flag and places these bytes before the frames.
    TagShape& extendedHeaderBytes(Bytes bytes);
};

Bytes tagOf(const TagShape& shape, const std::vector<TagItem>& items);

template <typename... Items>
Bytes tag(const TagShape& shape, const Items&... items) {
    return tagOf(shape, std::vector<TagItem>{items...});
}
template <typename... Items>
Bytes tag(int version, const Items&... items) {
    return tagOf(TagShape(version), std::vector<TagItem>{items...});
}

// An ID3v1 trailer, 128 bytes. With a track the comment has 28 bytes and the
// ID3v1.1 layout (a zero byte, then the track); without one, 30 bytes.
struct V1Fields {
    std::string title, artist, album, year, comment;
    std::optional<uint8_t> track;
    uint8_t genre;

    V1Fields(std::string title_ = "", std::string artist_ = "", std::string album_ = "", std::string year_ = "",
             std::string comment_ = "", std::optional<uint8_t> track_ = std::nullopt, uint8_t genre_ = 255)
        : title(std::move(title_)), artist(std::move(artist_)), album(std::move(album_)), year(std::move(year_)),
          comment(std::move(comment_)), track(track_), genre(genre_) {}
};
Bytes v1(const V1Fields& fields);

// Unsynchronisation as writers apply it: a 00 after every FF.
Bytes unsynchronised(const Bytes& bytes);
// A whole tag (header and what follows) stored unsynchronised: everything
// after the 10-byte header unsynchronised, the header's flag 0x80 set and
// its size counting the stored bytes.
Bytes unsynchronisedTag(const Bytes& tagBytes);
// The frame with these format flags (its second flags byte).
TagItem withFormatFlags(TagItem item, uint8_t flags);

// A tag closed by a footer, as appended ID3v2.4 tags are: the header's flag
// 0x10 set, then "3DI" and the header's other bytes after the tag. With
// footerSize, the footer's size bytes hold it instead.
Bytes withFooter(const Bytes& tagBytes, std::optional<uint32_t> footerSize = std::nullopt);

// An APE tag: its items, each a value's size and flags (little-endian), the
// key and its 0 byte, the value; then the footer, and with `header` a copy of
// it before the items. Flags bits 1-2: 0 text, 1 binary, 2 link.
struct ApeItem {
    std::string key;
    Bytes value;
    uint32_t flags = 0;
    std::optional<uint32_t> sizeField = {};  // the item's value size as stored, instead of the value's length
};
ApeItem apeText(const std::string& key, const std::string& value);
struct ApeShape {
    uint32_t version = 2000;
    bool header = true;
    std::optional<uint32_t> count = {};  // the footer's item count instead of the real one
    std::optional<uint32_t> size = {};   // the footer's tag size instead of the real one
};
Bytes apeTag(const ApeShape& shape, const std::vector<ApeItem>& items);
// A Lyrics3v2 block: "LYRICSBEGIN", the fields, the size in six digits, "LYRICS200".
Bytes lyrics3v2(const std::string& fields);

// Bytes that are neither a tag header nor a trailer: MPEG frame sync and zeros.
Bytes audio(size_t count);
// Whole MPEG-1 Layer III frames (128 kbit/s, 44.1 kHz, 417 bytes each): a
// header and silence.
Bytes audioFrames(uint32_t frames);

template <typename... Parts>
Bytes join(const Parts&... parts) {
    Bytes all;
    (all.insert(all.end(), parts.begin(), parts.end()), ...);
    return all;
}

}  // namespace tagbuilder
