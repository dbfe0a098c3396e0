// The body of one frame, read only as far as its renderer asks: small bodies
// in one read, larger ones a little at a time into workBuffer, and past
// LargeFrameThreshold bytes into one host block of the whole body (no larger
// than the stream holds). What the renderer never reaches is passed over, so
// a cover picture costs a few dozen bytes of reading, not megabytes.
// A compressed body is held the same way, its bytes inflated as far as the
// renderer reads instead of read: no renderer knows a body was compressed.
#pragma once

#include "input/inflate.h"
#include "input/tag_stream.h"

namespace id3 {

// Bodies up to this many bytes are read into workBuffer.
constexpr uint32_t LargeFrameThreshold = 16383;

// The bytes of a body held so far; positions are offsets from `bytes`, never
// read at or past `length`. `cut`: the body goes on past `length`, but the
// host refused the block that would hold it; a sender meeting the cut ends
// there without sending a character it cannot finish.
struct Body {
    const uint8_t* bytes;
    uint32_t length;
    bool cut;
};

// A text encoding byte: 0 single-byte text, 3 UTF-8; every other (1 and 2,
// and 4-255 read as 2) is 16-bit text, when a string's end is looked for as
// when it is sent.
constexpr uint8_t kEncodingSingleByte = 0;
constexpr uint8_t kEncodingUtf8 = 3;
constexpr bool isSixteenBitEncoding(uint8_t encoding) {
    return encoding != kEncodingSingleByte && encoding != kEncodingUtf8;
}

class BodyReader {
public:
    // With the stream at the first byte of a body that claims `claimed`
    // bytes. With heldAtMost, the body is its first heldAtMost bytes (at most
    // a work buffer) and the rest is passed over.
    BodyReader(TagStream& in, uint32_t claimed, Id3Proc* p, uint32_t heldAtMost = 0)
        : in_(in),
          proc_(p),
          left_(claimed),
          capacity_(heldAtMost ? (heldAtMost < VW_WORK_BUFFER_SIZE ? heldAtMost : VW_WORK_BUFFER_SIZE)
                               : LargeFrameThreshold),
          heldAtMost_(heldAtMost != 0) {
        // Most bodies are small and lie in a run: held where they lie.
        if (claimed - 1 < kWholeRead) {
            if (const uint8_t* held = in.view(claimed)) {
                body_ = {held, claimed, false};
                left_ = 0;
                whole_ = true;
                return;
            }
        }
        start();
    }
    // A compressed body: what `inflater` (pulling from the stream with
    // pullFromStream) produces. Where it fits in workBuffer it is inflated
    // and checked whole at once, so that a damaged stream is found before
    // anything of it goes out; a longer one is inflated as far as it is read,
    // and where its stream fails later the body is cut there.
    BodyReader(TagStream& in, Inflater& inflater, Id3Proc* p, uint32_t heldAtMost = 0)
        : in_(in),
          proc_(p),
          inflater_(&inflater),
          left_(inflater.stated()),
          capacity_(heldAtMost ? (heldAtMost < VW_WORK_BUFFER_SIZE ? heldAtMost : VW_WORK_BUFFER_SIZE)
                               : LargeFrameThreshold),
          heldAtMost_(heldAtMost != 0) {
        start();
    }
    static uint32_t pullFromStream(void* stream, uint8_t* into, uint32_t count) {
        return static_cast<TagStream*>(stream)->read(into, count);
    }
    ~BodyReader() { finish(); }
    BodyReader(const BodyReader&) = delete;
    BodyReader& operator=(const BodyReader&) = delete;

    const Body& body() const { return body_; }
    // Every byte of the body is held.
    bool whole() const { return whole_; }
    // A compressed body whose stream failed before its first bytes were held.
    bool damaged() const { return inflater_ && inflater_->failed() && body_.length == 0; }
    // How far the body reaches: the bytes held and those not yet read.
    uint32_t extent() const { return whole_ ? body_.length : body_.length + left_; }

    // Holds at least `want` bytes, or the whole body where it is shorter.
    // False when that takes a host block the host refused: the body is then
    // cut at the bytes held.
    bool reach(uint32_t want) { return whole_ || want <= body_.length || reachFurther(want); }
    bool reachAll() { return reach(UINT32_MAX); }
    // Holds the string that starts at `pos` in this encoding up to its
    // terminator (a 0 byte, or a zero unit in UTF-16), or the whole body.
    bool reachString(uint32_t pos, uint8_t encoding);

    // Passes over the bytes not read; the stream then stands just past the body.
    void finish() {
        if (finished_) return;
        finished_ = true;
        if (handle_ != 0) freeBlock();
        if (inflater_) in_.holdBodyBelow(0);
        in_.passRest(inflater_ ? inflater_->unpulled() : left_);
    }

private:
    static constexpr uint32_t kWholeRead = 1024;  // bodies up to this size are read at once
    static constexpr uint32_t kFirstRead = 64;    // larger ones start with this many bytes, then four times as many
    void start();  // the rest of the constructor: bodies no run holds whole
    bool reachFurther(uint32_t want);  // reach() where more bytes must be held
    void readInto(uint8_t* at, uint32_t count);
    void inflateInto(uint8_t* at, uint32_t count);
    bool takeBlock();
    void freeBlock();

    TagStream& in_;
    Id3Proc* proc_;
    Inflater* inflater_ = nullptr;
    Body body_{nullptr, 0, false};
    uint32_t left_;      // bytes of the claim not yet read (inflated, for a compressed body)
    uint32_t capacity_;  // bytes the workBuffer part may hold
    bool heldAtMost_ = false;
    bool whole_ = false;
    bool finished_ = false;
    VwHandle handle_ = 0;
};

}  // namespace id3
