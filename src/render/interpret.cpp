#include "render/interpret.h"

#include "frames/frame_format.h"
#include "render/text_out.h"

namespace id3 {

namespace {

struct Cursor {
    Id3Proc* proc;
    BodyReader& reader;
    const Body& body;  // the reader's: it grows as the fields reach further
    const FrameContext& frame;
    const PropertyTag& property;
    CharSink out;
    uint32_t pos = 0;
    uint8_t encoding = 0;
    bool stopped = false;  // a field met the cut: nothing more is sent

    // Each field first holds the bytes it needs: holdTo() so many bytes,
    // holdString() a string in an encoding, holdAll() the rest of the body.
    // Where the body is cut short of them (a refused block), the field runs
    // on what is held and is the last one run.
    void holdTo(uint32_t end) { holds(reader.reach(end)); }
    void holdString(uint8_t enc) {
        if (!reader.whole()) holds(reader.reachString(pos, enc));
    }
    void holdAll() { holds(reader.reachAll()); }
    void holds(bool held) {
        if (!held) stopped = true;
    }

    // Bytes a short frame lacks are not sent; the layout's spaces still are.
    void fixed(uint32_t n) {
        for (uint32_t end = pos + n; pos < end; ++pos)
            if (pos < body.length) out(body.bytes[pos]);
    }
    void encoded() {
        Joiner join;
        pos = ID3PutEncodedString(proc, body, pos, encoding, join);
    }
    void run(const Step* steps, size_t count);
    void group(const Step& g);
    void pairedStrings();
    void childIds();
    void embeddedText();
    void values(const Body& b, uint32_t from, uint8_t enc) {
        if (enc)
            ID3PutEncodedValues(proc, b, from, enc);
        else
            ID3PutSingleByteValues(out, b, from, false);
    }
};

// The entry count, then each child's id after a space; a count that says
// more than the body holds ends with the body. The whole body is held first;
// where a refused block cuts it past the ids, the embedded frames held
// before the cut are still read, so only a cut among the ids ends the frame.
void Cursor::childIds() {
    reader.reachAll();
    if (pos < body.length) {
        const uint8_t count = body.bytes[pos++];
        out(count);
        for (uint8_t i = 0; i < count && pos < body.length; ++i) {
            out.fieldSeparator();
            pos = ID3PutTerminatedString(out, body, pos, false);
        }
    }
    if (body.cut && pos >= body.length) stopped = true;
}

// The frames embedded in a chapter, read within its body: a text frame sends
// a space and its values as a text frame does; any other (and a compressed,
// encrypted or unsynchronised one) is passed over, a chapter nested in a
// table of contents too. A frame that claims past the chapter's end is its
// bytes up to that end.
// Bytes are held only as far as the headers and text frames reach, so an
// image after the chapter's title is never read.
void Cursor::embeddedText() {
    const uint32_t headerLength = frameHeaderLength(frame.version);
    // An embedded ID3v2.4 size is not checked against what follows it: the
    // chapter reads no byte past what its headers and text frames reach.
    auto trustSize = [](uint32_t) { return true; };
    while (pos + headerLength <= reader.extent()) {
        reader.reach(pos + headerLength);
        if (pos + headerLength > body.length) break;
        const uint8_t* header = body.bytes + pos;
        FrameHeader embedded;
        if (!readFrameHeader(header, frame.version, pos + headerLength, trustSize, &embedded)) break;  // padding
        const uint32_t size = embedded.size;
        const FrameFormat& format = embedded.format;
        const uint32_t start = pos + headerLength;
        const uint32_t end = size < UINT32_MAX - headerLength - start ? start + size : UINT32_MAX - headerLength;
        const bool text = header[0] == 'T' && plausibleFrameId(header) && ID3ReadLongFromBuf(header) != frameId("TXXX");
        if (text && !format.hidden && !format.compressed && !format.unsynchronised) {
            reader.reach(end);
            const uint32_t held = end < body.length ? end : body.length;
            const Body content{body.bytes, held, body.cut && held == body.length};
            const uint32_t at = start + format.prefix;
            out.fieldSeparator();
            if (at < held) {
                const uint8_t enc = body.bytes[at];
                const CharSetBracket bracket(proc, enc != 0);
                values(content, at + 1, enc);
            }
        }
        pos = end;
    }
    if (body.cut) stopped = true;
    pos = body.length;
}

// Pairs of strings, each followed by a space; the test is made before each
// pair only, so a pair cut short by the end of the body still sends both its
// spaces. Where a refused block cuts the list, the string that meets the cut
// is the last thing sent.
void Cursor::pairedStrings() {
    auto space = [&] {
        if (body.cut && !terminatorHeld(body, pos, encoding)) return false;
        out.fieldSeparator();
        return true;
    };
    Joiner join;  // never joined: the pairs carry their own spaces
    while (pos < body.length) {
        for (int half = 0; half < 2; ++half) {
            pos = encoding ? ID3PutEncodedString(proc, body, pos, encoding, join) : ID3PutTerminatedString(out, body, pos, false);
            if (!space()) return;
        }
    }
}

void Cursor::group(const Step& g) {
    for (uint32_t start = pos; start < body.length; start += g.stride) {
        for (size_t i = 0; i < g.innerCount; ++i) {
            const Step& e = g.inner[i];
            if (e.field == Field::Space) {
                out.fieldSeparator();
                continue;
            }
            const uint32_t at = start + e.at;
            if (at >= body.length) {
                if (body.cut) return;
                continue;  // a group cut short by the end of the body
            }
            const uint8_t byte = body.bytes[at];
            out(e.field == Field::GroupHighBit ? (byte & 0x80) : e.field == Field::GroupLowBits ? (byte & 0x7F) : byte);
        }
        pos = start + g.stride;
    }
}

void Cursor::run(const Step* steps, size_t count) {
    for (size_t i = 0; i < count && !stopped; ++i) {
        const Step& s = steps[i];
        switch (s.field) {
            case Field::Encoding:
                holdTo(pos + 1);
                encoding = pos < body.length ? body.bytes[pos] : 0;
                pos++;
                break;
            case Field::Skip: pos = s.at; break;
            case Field::Term:
            case Field::TermLines:
                holdString(0);
                pos = ID3PutTerminatedString(out, body, pos, s.field == Field::TermLines);
                break;
            case Field::Rest:
                holdAll();
                pos = ID3PutRest(out, body, pos, false);
                break;
            case Field::Values:
                holdAll();
                ID3PutSingleByteValues(out, body, pos, false);
                pos = body.length;
                break;
            case Field::Fixed:
                holdTo(pos + s.count);
                fixed(s.count);
                break;
            case Field::LinkedFrameId:
                holdTo(pos + (frame.alias ? 3 : 4));
                fixed(frame.alias ? 3 : 4);
                break;
            case Field::Space: out.fieldSeparator(); break;
            case Field::Bracket: {
                const CharSetBracket bracket(proc, encoding != 0);
                run(s.inner, s.innerCount);
                break;
            }
            case Field::Text:
            case Field::TextLines:
                // One encoded string, or in single-byte text a terminated string.
                holdString(encoding);
                if (encoding)
                    encoded();
                else
                    pos = ID3PutTerminatedString(out, body, pos, s.field == Field::TextLines);
                break;
            case Field::TextRest:
            case Field::TextRestLines:
                // One encoded string, or in single-byte text the values to the end.
                if (encoding) {
                    holdString(encoding);
                    encoded();
                } else {
                    holdAll();
                    ID3PutSingleByteValues(out, body, pos, s.field == Field::TextRestLines);  // a 0 byte ends a value
                    pos = body.length;
                }
                break;
            case Field::TextValues:
                holdAll();
                values(body, pos, encoding);
                pos = body.length;
                break;
            case Field::SpacedRest:
                holdAll();
                for (; pos < body.length; ++pos) {
                    out(body.bytes[pos]);
                    out.fieldSeparator();
                }
                break;
            case Field::Group:
                holdAll();
                group(s);
                break;
            case Field::GroupByte:
            case Field::GroupHighBit:
            case Field::GroupLowBits: break;  // only in groups, as the layout checks ensure
            case Field::Syllables:
                holdAll();
                pos = ID3PutSYLTData(proc, body, pos, encoding);
                break;
            case Field::Name:
                property.beginName();
                run(s.inner, s.innerCount);
                property.endName();
                break;
            case Field::FrameName:
                for (int shift = 24; shift >= 0; shift -= 8)
                    if (const uint8_t letter = uint8_t(frame.name >> shift)) out(letter);
                break;
            case Field::PairedStrings:
                holdAll();
                pairedStrings();
                break;
            case Field::ChildIds: childIds(); break;  // holds the whole body, and stops only at a cut among the ids
            case Field::EmbeddedText: embeddedText(); break;  // holds as far as its frames reach
        }
    }
}

}  // namespace

void runLayout(const Layout& layout, BodyReader& reader, const FrameContext& frame, const PropertyTag& property,
               Id3Proc* p) {
    if (layout.encodedValues && reader.whole()) {
        // What the two steps do, without stepping: the encoding byte at 0
        // (0 where the body is empty), then the values from 1 under the bracket.
        const Body& body = reader.body();
        const uint8_t encoding = body.length ? body.bytes[0] : 0;
        const CharSetBracket bracket(p, encoding != 0);
        if (encoding)
            ID3PutEncodedValues(p, body, 1, encoding);
        else
            ID3PutSingleByteValues(CharSink(p), body, 1, false);
        return;
    }
    Cursor c{p, reader, reader.body(), frame, property, CharSink(p)};
    c.run(layout.steps, layout.count);
}

}  // namespace id3
