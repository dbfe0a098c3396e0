#include "render/text_out.h"

#include <string.h>

namespace id3 {

bool terminatorHeld(const Body& b, uint32_t end, uint8_t encoding) {
    const uint32_t width = isSixteenBitEncoding(encoding) ? 2 : 1;
    if (end > b.length || end < width) return false;
    return b.bytes[end - 1] == 0 && (width == 1 || b.bytes[end - 2] == 0);
}

namespace {

// Each byte from `at` up to a 0 byte or `end`, as a character, with the
// routines in registers: a load, a test for the terminator and a call
// (short strings cost less so than a search first). Answers where it stopped.
const uint8_t* sendUntilZero(const CharSink& out, const uint8_t* at, const uint8_t* end, bool lineBreaks) {
    if (lineBreaks) {
        const CharSink sink = out;
        for (; at != end && *at != 0; ++at) {
            if (*at == 10)
                sink.lineBreak();
            else
                sink(*at);
        }
    } else {
        const VwPutCharFn put = out.put;
        const VwUserWord user1 = out.user1, user2 = out.user2;
        for (; at != end && *at != 0; ++at) put(*at, user1, user2);
    }
    return at;
}

}  // namespace

uint32_t ID3PutTerminatedString(const CharSink& out, const Body& b, uint32_t pos, bool lineBreaks) {
    if (pos >= b.length) return pos + 1;
    const uint8_t* at = sendUntilZero(out, b.bytes + pos, b.bytes + b.length, lineBreaks);
    return uint32_t(at - b.bytes) + 1;  // past the terminator, also where the body ended the string
}

uint32_t ID3PutRest(const CharSink& out, const Body& b, uint32_t pos, bool lineBreaks) {
    for (; pos < b.length; ++pos) {
        if (lineBreaks && b.bytes[pos] == 10)
            out.lineBreak();
        else
            out(b.bytes[pos]);
    }
    return pos;
}

template <bool LittleEndian>
static inline uint32_t unitAt(const uint8_t* bytes, uint32_t pos) {
    return LittleEndian ? uint32_t(bytes[pos]) | (uint32_t(bytes[pos + 1]) << 8)
                        : (uint32_t(bytes[pos]) << 8) | uint32_t(bytes[pos + 1]);
}

template <bool LittleEndian>
static uint32_t sendUnits(const CharSink& out, const Body& b, uint32_t pos, Joiner& join) {
    const uint8_t* bytes = b.bytes;
    const uint32_t length = b.length;
    if (pos + 1 >= length) return pos;
    const uint8_t* at = bytes + pos;
    const uint8_t* end = at + ((length - pos) & ~1u);  // past the last unit held whole
    // A refused block that cuts a surrogate pair ends the text before it:
    // half a character is not sent (the position still passes it).
    const bool halfPair = b.cut && unitAt<LittleEndian>(end - 2, 0) - 0xD800u < 0x400u;
    if (halfPair) end -= 2;
    // A value sends something exactly when its first unit is held whole and
    // is not the terminator; only then does the joiner go before it.
    if (at != end && unitAt<LittleEndian>(at, 0) != 0) join.before(out);
    // The routines in registers and one test for the rare units: each
    // character is then a load, a compare and a call.
    const VwPutCharFn put = out.put;
    const VwUserWord user1 = out.user1, user2 = out.user2;
    for (; at != end; at += 2) {
        const uint32_t unit = unitAt<LittleEndian>(at, 0);
        if (unit <= 0x000A) {
            if (unit == 0) return uint32_t(at + 2 - bytes);
            if (unit == 0x000A) {
                out.lineBreak();
                continue;
            }
        }
        put(unit, user1, user2);
    }
    if (halfPair) at += 2;
    return uint32_t(at - bytes);
}

// One UTF-16 string through routines already fetched.
static uint32_t sendDBCSString(Id3Proc* p, const CharSink& out, const Body& b, uint32_t start, uint8_t encoding,
                               Joiner& join) {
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
        } else if (encoding == 1 && bytes[start] != 0 && bytes[start + 1] == 0) {
            little = true;
        }
    } else {
        pos = start + 2;
    }
    p->byteOrder = little ? 1 : 2;
    return little ? sendUnits<true>(out, b, pos, join) : sendUnits<false>(out, b, pos, join);
}

uint32_t ID3PutDBCSString(Id3Proc* p, const Body& b, uint32_t start, uint8_t encoding, Joiner& join) {
    return sendDBCSString(p, CharSink(p), b, start, encoding, join);
}

static inline void sendCodePoint(const CharSink& out, uint32_t cp) {
    if (cp > 0xFFFF) {
        cp -= 0x10000;
        out(0xD800 | (cp >> 10));
        out(0xDC00 | (cp & 0x3FF));
    } else {
        out(cp);
    }
}

// Bytes that end inside a character well formed so far.
constexpr uint32_t kRunsOut = UINT32_MAX;

// The character whose lead byte, 0x80 or above, is at pos: its code point,
// U+FFFD where it is malformed (the maximal invalid subpart passed), or
// kRunsOut; pos is left past the bytes it took.
static inline uint32_t decodeMultiByte(const uint8_t* bytes, uint32_t length, uint32_t& pos) {
    const uint8_t lead = bytes[pos++];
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
        return 0xFFFD;
    }
    for (int i = 0; i < need; ++i) {
        if (pos >= length) return kRunsOut;
        if (bytes[pos] < low || bytes[pos] > high) return 0xFFFD;  // the invalid subpart ends before this byte
        cp = (cp << 6) | (bytes[pos] & 0x3F);
        ++pos;
        low = 0x80;
        high = 0xBF;
    }
    return cp;
}

uint32_t ID3PutUTF8String(const CharSink& outer, const Body& b, uint32_t start, Joiner& join) {
    const CharSink out = outer;  // the routines in registers
    const uint8_t* bytes = b.bytes;
    const uint32_t length = b.length;
    uint32_t pos = start;
    if (pos + 2 < length && bytes[pos] == 0xEF && bytes[pos + 1] == 0xBB && bytes[pos + 2] == 0xBF) pos += 3;
    // Every lead byte but 0 sends something, unless a refused block cuts the
    // first character; the joiner goes before a value that sends something.
    if (pos < length && bytes[pos] != 0) {
        uint32_t probe = pos;
        if (!b.cut || bytes[pos] < 0x80 || decodeMultiByte(bytes, length, probe) != kRunsOut) join.before(out);
    }
    while (pos < length) {
        const uint8_t lead = bytes[pos];
        if (lead == 0) break;
        if (lead < 0x80) {
            ++pos;
            if (lead == 0x0A)
                out.lineBreak();
            else
                out(lead);
            // ASCII runs on without the decoding below.
            const uint8_t* at = bytes + pos;
            for (const uint8_t* const end = bytes + length; at != end && uint8_t(*at - 0x0B) < 0x75; ++at) out(*at);
            pos = uint32_t(at - bytes);
            continue;
        }
        uint32_t cp = decodeMultiByte(bytes, length, pos);
        if (cp == kRunsOut) {
            if (b.cut) return pos + 1;  // a character cut by a refused block is not sent
            cp = 0xFFFD;
        }
        sendCodePoint(out, cp);
    }
    return pos + 1;  // past the 0 byte, also where the body ended the string
}

static uint32_t sendEncodedString(Id3Proc* p, const CharSink& out, const Body& b, uint32_t start, uint8_t encoding,
                                  Joiner& join) {
    if (encoding == kEncodingUtf8) return ID3PutUTF8String(out, b, start, join);
    return sendDBCSString(p, out, b, start, encoding, join);
}

uint32_t ID3PutEncodedString(Id3Proc* p, const Body& b, uint32_t start, uint8_t encoding, Joiner& join) {
    return sendEncodedString(p, CharSink(p), b, start, encoding, join);
}

void ID3PutEncodedValues(Id3Proc* p, const Body& b, uint32_t start, uint8_t encoding) {
    const CharSink out(p);  // fetched once for every value
    Joiner join;
    for (uint32_t pos = start; pos < b.length;) {
        pos = sendEncodedString(p, out, b, pos, encoding, join);
        join.endValue();
    }
}

void ID3PutSingleByteValues(const CharSink& out, const Body& b, uint32_t pos, bool lineBreaks) {
    if (pos >= b.length) return;
    Joiner join;
    const uint8_t* const end = b.bytes + b.length;
    for (const uint8_t* at = b.bytes + pos; at != end; ++at) {  // each value, then past its terminator
        if (*at != 0) join.before(out);
        at = sendUntilZero(out, at, end, lineBreaks);
        join.endValue();
        if (at == end) break;
    }
}

uint32_t ID3PutSYLTData(Id3Proc* p, const Body& b, uint32_t start, uint8_t encoding) {
    constexpr uint32_t kTimeStamp = 4;
    const CharSink out(p);
    Joiner join;  // syllables are never joined: endValue is not called
    uint32_t pos = start;
    // The last byte of a body never starts a syllable; the last byte held
    // before a refused block's cut is not the body's last.
    const uint32_t end = b.cut ? b.length + 1 : b.length;
    if (encoding == 0) {
        const Body head{b.bytes, end ? end - 1 : 0, b.cut};
        while (pos + 1 < end) pos = ID3PutTerminatedString(out, head, pos, true) + kTimeStamp;
    } else if (encoding == 3) {
        while (pos + 1 < end) pos = ID3PutUTF8String(out, b, pos, join) + kTimeStamp;
    } else if (p->byteOrder == 1) {
        while (pos + 1 < end) pos = sendUnits<true>(out, b, pos, join) + kTimeStamp;
    } else {
        while (pos + 1 < end) pos = sendUnits<false>(out, b, pos, join) + kTimeStamp;
    }
    return pos;
}

}  // namespace id3
