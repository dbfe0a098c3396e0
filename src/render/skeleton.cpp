/*
 * Turns one frame body into one output property by running a list of layout steps over the bytes.
 * renderLayout opens the tag, has HeldBody bring the body into memory, runs the steps through
 * runLayout, then releases the body and closes the tag. runLayout keeps a Cursor whose position
 * each text sender takes and hands back moved on, so a field starts where the one before it ended.
 * Positions may run past the body's end, and the senders then send nothing. Text senders also
 * share p->byteOrder, which the syllable step reads after an earlier UTF-16 string has set it.
 */
#include "render/skeleton.h"

#include <string.h>

namespace id3 {

// ---------------------------------------------------------------- bodies

bool HeldBody::read(HostStream s, int32_t length, Id3Proc* p) {
    uint32_t want = uint32_t(length);
    // The short path relies on workBuffer having room for LargeFrameThreshold bytes. The body is
    // not copied out, so it is valid only until workBuffer is filled again.
    if (length <= LargeFrameThreshold) {
        uint32_t got = streamRead(s, p->workBuffer, want);
        // workBuffer still holds earlier frames: what the stream did not give is 0.
        if (got < want) memset(p->workBuffer + got, 0, want - got);
        skipUndelivered(s, got, want);
        body = {p->workBuffer, want};
        return true;
    }

    // A large claimed body is held only as far as the stream holds it, so a
    // few bytes of file cannot make the filter take and send megabytes.
    uint32_t start = streamTell(s);
    // The end is found by seeking there and back. With start 1000, a claim of 100000 and a stream
    // end of 41000, held becomes 40000 and beyondStream_ 60000.
    streamSeek(s, SeekFromEnd, 0);
    uint32_t streamEnd = streamTell(s);
    streamSeek(s, SeekFromStart, int32_t(start));
    uint32_t held = want;
    if (streamEnd < start + want) {
        held = streamEnd > start ? streamEnd - start : 0;
        beyondStream_ = want - held;
    }
    // Nothing of the body is in the stream, so no block is taken. This still counts as success:
    // beyondStream_ is the whole claim, and release moves the stream over it.
    if (held == 0) {
        body = {p->workBuffer, 0};
        return true;
    }

    handle_ = SYSNativeAlloc(held);
    // The caller does not call release after a false result, so the stream is moved over the full
    // claimed length here, not just over held.
    if (handle_ == 0) {
        streamSeek(s, SeekFromCurrent, length);
        return false;
    }
    auto* block = static_cast<uint8_t*>(SYSNativeLock(handle_));
    if (block == nullptr) {
        SYSNativeFree(handle_);
        handle_ = 0;
        streamSeek(s, SeekFromCurrent, length);
        return false;
    }
    // Only held bytes are read, which leaves the stream at its end when the claim was cut; release
    // adds the rest.
    uint32_t got = streamRead(s, block, held);
    if (got < held) memset(block + got, 0, held - got);
    skipUndelivered(s, got, held);
    body = {block, held};
    return true;
}

// HeldBody has no destructor, so each successful read needs this call, and only once the layout
// has run: body.bytes may point into the block freed here.
void HeldBody::release(HostStream s, Id3Proc*) {
    if (handle_ != 0) {
        SYSNativeUnlock(handle_);
        SYSNativeFree(handle_);
        handle_ = 0;
    }
    // The stream stands just past the bytes held; the rest of the claim is passed over.
    if (beyondStream_) streamSeek(s, SeekFromCurrent, int32_t(beyondStream_));
}

// --------------------------------------------------------------- senders

uint32_t putTerminated(const CharSink& out, const Body& b, uint32_t pos, bool lineBreaks) {
    // A start at or past the end sends nothing and still answers pos + 1. For an unterminated
    // string from 2 in a body of 5 the answer is 6, which later fields take as an empty remainder.
    const uint8_t* bytes = b.bytes;
    const uint32_t length = b.length;
    if (lineBreaks) {
        for (; pos < length && bytes[pos] != 0; ++pos) {
            if (bytes[pos] == 10)
                out.lineBreak();
            else
                out(bytes[pos]);
        }
    } else {
        for (; pos < length && bytes[pos] != 0; ++pos) out(bytes[pos]);
    }
    return pos + 1;  // past the terminator, also where the body ended the string
}

uint32_t putRest(const CharSink& out, const Body& b, uint32_t pos, bool lineBreaks) {
    for (; pos < b.length; ++pos) {
        if (lineBreaks && b.bytes[pos] == 10)
            out.lineBreak();
        else
            out(b.bytes[pos]);
    }
    return pos;
}

// The caller must have checked that pos + 1 is inside the body. Bytes 41 00 give 0x0041 as
// little-endian and 0x4100 as big-endian.
template <bool LittleEndian>
static inline uint32_t unitAt(const uint8_t* bytes, uint32_t pos) {
    return LittleEndian ? uint32_t(bytes[pos]) | (uint32_t(bytes[pos + 1]) << 8)
                        : (uint32_t(bytes[pos]) << 8) | uint32_t(bytes[pos + 1]);
}

// Both bytes of a unit must lie in the body, so an odd last byte is never sent: from 0 in a body
// of 5, units at 0 and 2 are read and the answer is 4.
template <bool LittleEndian>
static uint32_t sendUnits(const CharSink& out, const uint8_t* bytes, uint32_t pos, uint32_t length, Joiner& join) {
    // A value is non-empty exactly when its first unit is not the terminator.
    if (pos + 1 < length && unitAt<LittleEndian>(bytes, pos) != 0) join.before(out);
    while (pos + 1 < length) {
        uint32_t unit = unitAt<LittleEndian>(bytes, pos);
        pos += 2;
        if (unit == 0) break;
        if (unit == 0x000A)
            out.lineBreak();
        else
            out(unit);
    }
    return pos;
}

uint32_t putUtf16(Id3Proc* p, const Body& b, uint32_t start, Joiner& join) {
    const uint8_t* bytes = b.bytes;
    uint32_t pos = start;
    bool little = false;
    if (start + 1 < b.length) {
        // Two bytes are skipped only when they are a byte-order mark; unmarked
        // text is big-endian and loses no character.
        if (bytes[start] == 0xFF && bytes[start + 1] == 0xFE) {
            little = true;
            pos = start + 2;
        } else if (bytes[start] == 0xFE && bytes[start + 1] == 0xFF) {
            pos = start + 2;
        }
    } else {
        // Fewer than two bytes are left, so no unit can be read. Moving on by two keeps the loop
        // in putEncodedValues advancing; with pos left at start, an odd last byte would hold it
        // there for ever.
        pos = start + 2;
    }
    // Set on every call, since each string is judged by its own mark. putSyllables later reads the
    // value left by the last string sent.
    p->byteOrder = little ? 1 : 2;
    CharSink out(p);
    return little ? sendUnits<true>(out, bytes, pos, b.length, join)
                  : sendUnits<false>(out, bytes, pos, b.length, join);
}

// length is that of the whole body, not of the string from start. The fresh Joiner has nothing
// pending, so no space goes ahead of the text.
uint32_t ID3PutDBCSString(const uint8_t* body, uint32_t start, int32_t length, Id3Proc* p) {
    Joiner join;
    return putUtf16(p, Body{body, uint32_t(length)}, start, join);
}

// Values above 0xFFFF go as a surrogate pair: U+1F600 less 0x10000 is 0xF600, giving 0xD83D and
// 0xDE00.
static inline void sendCodePoint(const CharSink& out, uint32_t cp) {
    if (cp > 0xFFFF) {
        cp -= 0x10000;
        out(0xD800 | (cp >> 10));
        out(0xDC00 | (cp & 0x3FF));
    } else {
        out(cp);
    }
}

uint32_t putUtf8(const CharSink& out, const Body& b, uint32_t start, Joiner& join) {
    const uint8_t* bytes = b.bytes;
    const uint32_t length = b.length;
    uint32_t pos = start;
    if (pos + 2 < length && bytes[pos] == 0xEF && bytes[pos + 1] == 0xBB && bytes[pos + 2] == 0xBF) pos += 3;
    // Every lead byte but 0 sends something, so the value is non-empty exactly
    // when its first byte is not the terminator.
    if (pos < length && bytes[pos] != 0) join.before(out);
    while (pos < length) {
        uint8_t lead = bytes[pos];
        if (lead == 0) break;
        ++pos;
        if (lead < 0x80) {
            if (lead == 0x0A)
                out.lineBreak();
            else
                out(lead);
            continue;
        }
        // need counts the continuation bytes still due, and cp starts with the lead's payload
        // bits. For C3 A9, cp starts as 3 and becomes (3 << 6) | 0x29, which is 0xE9.
        int need;
        uint32_t cp;
        uint8_t low = 0x80, high = 0xBF;  // the range of the next byte
        if (lead >= 0xC2 && lead <= 0xDF) {
            need = 1;
            cp = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            need = 2;
            cp = lead & 0x0F;
            if (lead == 0xE0) low = 0xA0;   // no overlong forms
            if (lead == 0xED) high = 0x9F;  // no surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            need = 3;
            cp = lead & 0x07;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
        } else {
            // A byte that cannot start a sequence, 80 to C1 or F5 to FF, is replaced on its own,
            // and decoding resumes at the next byte.
            out(0xFFFD);
            continue;
        }
        bool complete = true;
        for (int i = 0; i < need; ++i) {
            if (pos >= length || bytes[pos] < low || bytes[pos] > high) {
                complete = false;  // the maximal invalid subpart ends before this byte
                break;
            }
            cp = (cp << 6) | (bytes[pos] & 0x3F);
            ++pos;
            // Only the first continuation byte has a narrowed range; those after it take the full
            // 80 to BF.
            low = 0x80;
            high = 0xBF;
        }
        // A broken sequence sends one replacement, and the byte that broke it is read again as a
        // lead: E2 41 gives U+FFFD and then the letter A.
        sendCodePoint(out, complete ? cp : 0xFFFD);
    }
    return pos + 1;  // past the 0 byte, also where the body ended the string
}

uint32_t putEncoded(Id3Proc* p, const Body& b, uint32_t start, uint8_t encoding, Joiner& join) {
    if (encoding == 3) return putUtf8(CharSink(p), b, start, join);
    return putUtf16(p, b, start, join);
}

// One Joiner serves all the values, so "A", an empty value and "B" go out as A, one space, B. The
// loop ends because putEncoded moves on by at least one byte even for an empty value.
void putEncodedValues(Id3Proc* p, const Body& b, uint32_t start, uint8_t encoding) {
    Joiner join;
    for (uint32_t pos = start; pos < b.length;) {
        pos = putEncoded(p, b, pos, encoding, join);
        join.endValue();
    }
}

// ------------------------------------------------------------ interpreter

namespace {

// body is held by reference and must outlive the cursor. encoding stays 0, single-byte text, until
// an Encoding step sets it.
struct Cursor {
    Id3Proc* proc;
    const Body& body;
    CharSink out;
    uint32_t pos = 0;
    uint8_t encoding = 0;

    // pos moves by the full n even when bytes are lacking: 4 bytes from 3 in a body of 5 send two
    // and leave pos at 7.
    void fixed(uint32_t n) {
        // Bytes a short frame lacks are not sent; the layout's spaces still are.
        for (uint32_t end = pos + n; pos < end; ++pos)
            if (pos < body.length) out(body.bytes[pos]);
    }
    void encoded() {
        Joiner join;
        pos = putEncoded(proc, body, pos, encoding, join);
    }
};

// Each text ends in a terminator followed by a 4-byte time stamp. Skipping a stamp may carry p
// past the end, which simply ends the loop.
void putSyllables(Cursor& c) {
    const uint8_t* bytes = c.body.bytes;
    const uint32_t length = c.body.length;
    uint32_t p = c.pos;
    if (c.encoding == 0) {
        while (p + 1 < length) {
            uint8_t byte = bytes[p++];
            if (byte == 0)
                p += 4;  // the time stamp
            else if (byte == 10)
                c.out.lineBreak();
            else
                c.out(byte);
        }
    } else if (c.encoding == 3) {
        // endValue is never called on this Joiner, so syllables follow one another without added
        // spaces. putUtf8 answers past the 0 byte, and 4 more passes the stamp.
        Joiner join;
        while (p + 1 < length) p = putUtf8(c.out, c.body, p, join) + 4;
    } else {
        const bool little = c.proc->byteOrder == 1;  // as the content descriptor set it
        while (p + 1 < length) {
            uint32_t unit = little ? unitAt<true>(bytes, p) : unitAt<false>(bytes, p);
            p += 2;
            if (unit == 0)
                p += 4;
            else if (unit == 0x000A)
                c.out.lineBreak();
            else
                c.out(unit);
        }
    }
    c.pos = p;
}

}  // namespace

void runLayout(const Step* steps, size_t count, const Body& body, Id3Proc* p) {
    Cursor c{p, body, CharSink(p)};
    for (size_t i = 0; i < count; ++i) {
        const Step s = steps[i];
        switch (s.op) {
            case Op::Encoding:
                // A body too short for the encoding byte is treated as single-byte text, and the
                // position still moves on.
                c.encoding = c.pos < body.length ? body.bytes[c.pos] : 0;
                c.pos++;
                break;
            case Op::At: c.pos = s.arg; break;
            case Op::Term: c.pos = putTerminated(c.out, body, c.pos, false); break;
            case Op::TermBreaks: c.pos = putTerminated(c.out, body, c.pos, true); break;
            case Op::Rest: c.pos = putRest(c.out, body, c.pos, false); break;
            case Op::Fixed: c.fixed(s.arg); break;
            case Op::LinkedFrameId: c.fixed(p->save.versionMajor == 2 ? 3 : 4); break;
            case Op::Space: c.out.space(); break;
            case Op::Open:
                if (c.encoding) setCharSet(p, CharSetUnicode);
                break;
            case Op::Close:
                if (c.encoding) setCharSet(p, CharSetLatin1);
                break;
            case Op::Text:
            case Op::TextBreaks:
            case Op::TextRest:
            case Op::TextRestBreaks: {
                // One encoded string, or in single-byte text a terminated string or the rest.
                const bool breaks = s.op == Op::TextBreaks || s.op == Op::TextRestBreaks;
                // The breaks choice matters only for single-byte text; the encoded senders turn
                // every line feed into a line break. An encoded string also stops at its
                // terminator, even for the two Rest kinds.
                if (c.encoding)
                    c.encoded();
                else if (s.op == Op::Text || s.op == Op::TextBreaks)
                    c.pos = putTerminated(c.out, body, c.pos, breaks);
                else
                    c.pos = putRest(c.out, body, c.pos, breaks);
                break;
            }
            case Op::TextValues:
                if (c.encoding)
                    putEncodedValues(p, body, c.pos, c.encoding);
                else
                    putRest(c.out, body, c.pos, false);
                // putEncodedValues answers no position, so the body is marked as used up here.
                c.pos = body.length;
                break;
            case Op::SpacedRest:
                for (; c.pos < body.length; ++c.pos) {
                    c.out(body.bytes[c.pos]);
                    c.out.space();
                }
                break;
            case Op::Group: {
                size_t end = i + 1;
                while (end < count && steps[end].op != Op::GroupEnd) ++end;
                // s.arg is the distance between groups and must not be 0, or start would never
                // advance. From 1 in a body of 10 with distance 4, groups start at 1, 5 and 9, and
                // c.pos ends at 13.
                for (uint32_t start = c.pos; start < body.length; start += s.arg) {
                    for (size_t g = i + 1; g < end; ++g) {
                        const Step e = steps[g];
                        if (e.op == Op::Space) {
                            c.out.space();
                            continue;
                        }
                        uint32_t at = start + e.arg;
                        if (at >= body.length) continue;  // a group cut short by the end of the body
                        uint8_t byte = body.bytes[at];
                        // The high bit goes as its masked value, not as 0 or 1: a byte of 0x85
                        // gives 128 for GroupHighBit and 5 for GroupLowBits.
                        c.out(e.op == Op::GroupHighBit ? (byte & 0x80) : e.op == Op::GroupLowBits ? (byte & 0x7F) : byte);
                    }
                    c.pos = start + s.arg;
                }
                // The loop's own ++i then steps past GroupEnd, so the group's inner steps are not
                // run again outside it.
                i = end;
                break;
            }
            case Op::GroupByte:
            case Op::GroupHighBit:
            case Op::GroupLowBits:
            case Op::GroupEnd: break;  // only meaningful inside a group
            case Op::Syllables: putSyllables(c); break;
        }
    }
}

void renderLayout(HostStream s, int32_t length, Id3Proc* p, uint32_t propertyId, const Step* steps, size_t count) {
    const int32_t tagId = p->save.frameIndex;
    beginTag(p, TagTypeProperty, tagId, &propertyId);
    HeldBody held;
    if (held.read(s, length, p)) {
        runLayout(steps, count, held.body, p);
        held.release(s, p);
    }
    // Sent even when read fails, so the opened tag is always matched; the property is then empty.
    endTag(p, TagTypeProperty, tagId);
}

}  // namespace id3
