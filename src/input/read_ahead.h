// The runs read ahead and what one entry point leaves for the next: the
// runs' extents, where the stream ends, the trailer read at open and what
// open found at the end of the file, kept in the record at the top of
// workBuffer. The object takes them over when it is made for a stream (Resume)
// and leaves them in the record again when it goes.
#pragma once

#include "input/work_buffer.h"

namespace id3 {

// What open finds at the end of the file, kept for the read steps: the tags
// there in file order (appended ID3v2 tags, an APE tag) and the trailer.
constexpr uint32_t kNoPosition = UINT32_MAX;
constexpr uint8_t kMaxEndTags = 4;  // an APE tag and up to three appended ID3v2 tags
enum class EndTagKind : uint8_t { Id3v2, Ape };
struct EndTag {
    uint32_t start;  // its first byte: an ID3v2 tag's header, an APE tag's header where it has one
    uint32_t body;   // where reading starts: the ID3v2 header, the first APE item
    uint32_t end;    // where it ends: past an ID3v2 tag's footer, at an APE tag's footer
    uint32_t items;  // an APE tag's item count
    EndTagKind kind;
    uint8_t version;  // an APE tag's: 1 or 2
};
struct EndLayout {
    uint32_t trailerAt = kNoPosition;  // the trailer's marker; kNoPosition where only its distance from the end is known
    uint8_t count = 0;
    EndTag tags[kMaxEndTags];  // the first `count` hold tags; only those are read or kept
};

class ReadAhead {
public:
    static constexpr uint32_t kTrailer = 128;  // the ID3v1 trailer's length

    // open: nothing is taken over; otherwise what the record holds for this
    // stream is (what open found at the end for any stream).
    ReadAhead(HostStream s, Id3Proc* p, bool open);
    ~ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;
    // Whether the record holds what open found of this stream: written by
    // open (or by finding it again) for this stream object, nothing read
    // since, as in a fresh instance that opens and then restores. Otherwise
    // it may be another file's, read in the instance since.
    static bool holdsOpenOf(HostStream s, Id3Proc* p);

    // The trailer's bytes, kept in the record's room for the trailer's step.
    void keepTrailer(const uint8_t* bytes);
    const uint8_t* keptTrailer() const;

    WorkBuffer buffer;
    uint32_t end = UINT32_MAX;  // where the stream ends, once a read there delivered nothing
    EndLayout layout;
    bool on = false;  // reads may run ahead

private:
    HostStream stream_;
    bool opened_;  // the object serves open
};

}  // namespace id3
