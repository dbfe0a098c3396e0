// The property skeleton every renderer shares: a body held in workBuffer or
// a host block, the senders of single-byte, UTF-16 and UTF-8 text, and the
// interpreter that runs a renderer's layout (a constant list of field kinds)
// over a body.
#pragma once

#include <stddef.h>

#include "core.h"

namespace id3 {

// One frame body; positions are offsets from `bytes`, never read at or past `length`.
struct Body {
    const uint8_t* bytes;
    uint32_t length;
};

// The body of one frame, read for one renderer call: into workBuffer up to
// LargeFrameThreshold bytes, else into a locked host block. Bytes that the
// stream did not deliver read as 0.
class HeldBody {
public:
    // False when no host block could be had; the stream has then been moved
    // past the body and nothing is to be sent.
    bool read(HostStream s, int32_t length, Id3Proc* p);
    // Releases the block and leaves the stream just past the claimed body.
    void release(HostStream s, Id3Proc* p);

    Body body{nullptr, 0};

private:
    VwHandle handle_ = 0;
    uint32_t beyondStream_ = 0;  // bytes the body claims past the end of the stream
};

// A read that delivered fewer bytes than asked can leave the stream inside
// the body; the frame walk reads the next header where the renderer leaves
// the stream, so the stream is moved on to where the body ends.
inline void skipUndelivered(HostStream s, uint32_t got, uint32_t asked) {
    if (got < asked) streamSeek(s, SeekFromCurrent, int32_t(asked - got));
}

// Field kinds. A layout is a list of steps run from position 0 of the body,
// each field starting at the current position and moving it on.
enum class Op : uint8_t {
    Encoding,        // the text encoding byte at the current position, not sent
    At,              // move to position `arg`
    Term,            // terminated single-byte string; a line feed goes as 10
    TermBreaks,      // the same, a line feed as a line break
    Rest,            // every byte to the end of the body, 0 bytes included
    Fixed,           // `arg` bytes, each as its value
    LinkedFrameId,   // 3 bytes in a version-2 tag, else 4
    Space,           // the separator
    Open,            // the 16-bit bracket: SetCharSet Unicode, when the encoding is not 0
    Close,           // SetCharSet Latin-1 again, when the encoding is not 0
    Text,            // encoding 0: Term; else an encoded string
    TextBreaks,      // encoding 0: TermBreaks; else an encoded string
    TextRest,        // encoding 0: Rest; else an encoded string
    TextRestBreaks,  // encoding 0: Rest with line breaks; else an encoded string
    TextValues,      // encoding 0: Rest; else every encoded string to the end, joined by spaces
    SpacedRest,      // every byte to the end, each followed by a space
    Group,           // the steps up to GroupEnd, repeated every `arg` bytes while the group starts in the body
    GroupByte,       // within a group: the byte at group start + `arg`
    GroupHighBit,    // within a group: that byte AND 0x80
    GroupLowBits,    // within a group: that byte AND 0x7F
    GroupEnd,
    Syllables,       // synchronised lyrics: syllable texts, their time stamps passed over
};

struct Step {
    Op op;
    uint8_t arg;
};

constexpr Step step(Op op, uint8_t arg = 0) { return {op, arg}; }

// Runs a layout over a body; the encoding starts as 0 until an Encoding step reads it.
void runLayout(const Step* steps, size_t count, const Body& body, Id3Proc* p);

// The whole skeleton: BeginTag, the body, the layout, EndTag.
void renderLayout(HostStream s, int32_t length, Id3Proc* p, uint32_t propertyId, const Step* steps, size_t count);

template <size_t N>
inline void renderProperty(HostStream s, int32_t length, Id3Proc* p, uint32_t propertyId, const Step (&layout)[N]) {
    renderLayout(s, length, p, propertyId, layout, N);
}

// Joins the values of a multi-value field: one space between two non-empty
// values, nothing for empty ones.
struct Joiner {
    bool any = false;
    bool pending = false;
    void before(const CharSink& out) {
        if (pending) {
            out.space();
            pending = false;
        }
        any = true;
    }
    void endValue() { pending = any; }
};

// Senders. Each answers the position where the next field begins.
uint32_t putTerminated(const CharSink& out, const Body& b, uint32_t pos, bool lineBreaks);
uint32_t putRest(const CharSink& out, const Body& b, uint32_t pos, bool lineBreaks);
// One UTF-16 string: an optional byte-order mark, units up to a zero unit.
uint32_t putUtf16(Id3Proc* p, const Body& b, uint32_t start, Joiner& join);
// One UTF-8 string up to its 0 byte, sent as UTF-16 units.
uint32_t putUtf8(const CharSink& out, const Body& b, uint32_t start, Joiner& join);
// One encoded string in the frame's encoding (3: UTF-8, any other nonzero: UTF-16).
uint32_t putEncoded(Id3Proc* p, const Body& b, uint32_t start, uint8_t encoding, Joiner& join);
// Every encoded string from start to the end of the body, joined by spaces.
void putEncodedValues(Id3Proc* p, const Body& b, uint32_t start, uint8_t encoding);

uint32_t ID3PutDBCSString(const uint8_t* body, uint32_t start, int32_t length, Id3Proc* p);

}  // namespace id3
