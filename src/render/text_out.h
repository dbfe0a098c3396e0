// The text senders: single-byte strings, UTF-16 and UTF-8 strings (sent as
// 16-bit units), the rule that joins the values of a multi-value field, and
// the character-set bracket. Each sender answers the position where the next
// field begins.
#pragma once

#include "input/body.h"

namespace id3 {

// SetCharSet Unicode for as long as it lives, when `on`; Latin-1 again after.
class CharSetBracket {
public:
    CharSetBracket(const Id3Proc* p, bool on) : proc_(on ? p : nullptr) {
        if (proc_) setCharSet(proc_, CharSetUnicode);
    }
    ~CharSetBracket() {
        if (proc_) setCharSet(proc_, CharSetLatin1);
    }
    CharSetBracket(const CharSetBracket&) = delete;
    CharSetBracket& operator=(const CharSetBracket&) = delete;

private:
    const Id3Proc* proc_;
};

// The values of a multi-value field: " / " between two non-empty values
// (the form other readers show, so two artists never read as one), nothing
// for empty ones. A sender calls before() ahead of the first character of a
// non-empty value, the caller endValue() after each value.
struct Joiner {
    bool any = false;
    bool pending = false;
    void before(const CharSink& out) {
        if (pending) {
            out.valueSeparator();
            pending = false;
        }
        any = true;
    }
    void endValue() { pending = any; }
};

// Whether a string that a sender ended at `end` met its terminator among the
// bytes held, rather than running out of them.
bool terminatorHeld(const Body& b, uint32_t end, uint8_t encoding);

uint32_t ID3PutTerminatedString(const CharSink& out, const Body& b, uint32_t pos, bool lineBreaks);
uint32_t ID3PutRest(const CharSink& out, const Body& b, uint32_t pos, bool lineBreaks);
// Single-byte values from pos to the end, ended by 0 bytes, joined.
void ID3PutSingleByteValues(const CharSink& out, const Body& b, uint32_t pos, bool lineBreaks);
// One UTF-16 string: an optional byte-order mark, units up to a zero unit.
// Without a mark it is big-endian, but in encoding 1 a string whose first
// byte is not 0 and whose second is 0 is little-endian (encoders that write
// the mark only for little-endian text leave it out now and then). Sets
// byteOrder to what the string was read in.
uint32_t ID3PutDBCSString(Id3Proc* p, const Body& b, uint32_t start, uint8_t encoding, Joiner& join);
// One UTF-8 string up to its 0 byte, sent as UTF-16 units.
uint32_t ID3PutUTF8String(const CharSink& out, const Body& b, uint32_t start, Joiner& join);
// One encoded string in the frame's encoding (3: UTF-8, any other nonzero: UTF-16).
uint32_t ID3PutEncodedString(Id3Proc* p, const Body& b, uint32_t start, uint8_t encoding, Joiner& join);
// Every encoded string from start to the end of the body, joined.
void ID3PutEncodedValues(Id3Proc* p, const Body& b, uint32_t start, uint8_t encoding);
// Synchronised lyrics: each syllable's text, its 4-byte time stamp passed over.
// UTF-16 syllables are read in the byte order the content descriptor set.
uint32_t ID3PutSYLTData(Id3Proc* p, const Body& b, uint32_t start, uint8_t encoding);

}  // namespace id3
