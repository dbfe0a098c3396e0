// Frames whose text comes with a description or a language: user-defined
// text and links, comments and lyrics, the people list, terms of use and
// synchronised lyrics.
#include "render/renderers.h"
#include "render/skeleton.h"

namespace id3 {

namespace {

// Comments and unsynchronised lyrics: language (not sent), description, text.
constexpr Step kEncLangLayout[] = {
    step(Op::Encoding), step(Op::At, 4), step(Op::Open), step(Op::Text),
    step(Op::Space),    step(Op::TextBreaks), step(Op::Close),
};

// Terms of use: language (not sent), then the text to the end.
constexpr Step kUserLayout[] = {
    step(Op::Encoding), step(Op::At, 4), step(Op::Open), step(Op::TextRestBreaks), step(Op::Close),
};

// Synchronised lyrics: language, time stamp format and content type (not
// sent), the content descriptor, then the syllables.
constexpr Step kSyltLayout[] = {
    step(Op::Encoding), step(Op::At, 6), step(Op::Open), step(Op::Text),
    step(Op::Space),    step(Op::Syllables), step(Op::Close),
};

uint8_t encodingOf(const Body& b) { return b.length ? b.bytes[0] : 0; }

}  // namespace

// The description of a user-defined frame, sent as the property's name.
// Answers where the value begins.
uint32_t ID3PutUserDefinedProperty(const uint8_t* body, int32_t length, Id3Proc* p) {
    const Body b{body, uint32_t(length)};
    const uint8_t encoding = encodingOf(b);
    const uint32_t named = uint32_t(p->save.frameIndex) + 500;
    beginTag(p, TagTypePropertyName, int32_t(named), &named);
    uint32_t value;
    if (encoding == 0) {
        value = putTerminated(CharSink(p), b, 1, false);
    } else {
        Joiner join;
        setCharSet(p, CharSetUnicode);
        value = putEncoded(p, b, 1, encoding, join);
        setCharSet(p, CharSetLatin1);
    }
    endTag(p, TagTypePropertyName, -1);
    return value;
}

void ID3ProcessUserDefinedFrame(HostStream s, uint32_t id, int32_t length, Id3Proc* p) {
    // The property is numbered by its place in the file, as tag id and number alike.
    const uint32_t property = uint32_t(p->save.frameIndex) + 500;
    beginTag(p, TagTypeProperty, int32_t(property), &property);
    HeldBody held;
    if (held.read(s, length, p)) {
        const Body& b = held.body;
        const uint8_t encoding = encodingOf(b);
        uint32_t value = ID3PutUserDefinedProperty(b.bytes, int32_t(b.length), p);
        if (id == frameId("WXXX") || encoding == 0) {
            putRest(CharSink(p), b, value, false);  // a link is single-byte whatever the encoding says
        } else {
            setCharSet(p, CharSetUnicode);
            putEncodedValues(p, b, value, encoding);
            setCharSet(p, CharSetLatin1);
        }
        held.release(s, p);
    }
    endTag(p, TagTypeProperty, int32_t(property));
}

void ID3ProcessEncLangFrame(HostStream s, uint32_t id, int32_t length, Id3Proc* p) {
    renderProperty(s, length, p, id == frameId("USLT") ? 153 : 80, kEncLangLayout);
}

void ID3ProcessUSERFrame(HostStream s, int32_t length, Id3Proc* p) { renderProperty(s, length, p, 152, kUserLayout); }

void ID3ProcessSYLTFrame(HostStream s, int32_t length, Id3Proc* p) { renderProperty(s, length, p, 103, kSyltLayout); }

// The people list goes out as loose text, outside any property: pairs of
// involvement and person, each string followed by a space.
void ID3ProcessIPLSFrame(HostStream s, int32_t length, Id3Proc* p) {
    HeldBody held;
    if (!held.read(s, length, p)) return;
    const Body& b = held.body;
    const uint8_t encoding = encodingOf(b);
    CharSink out(p);
    if (encoding == 0) {
        for (uint32_t pos = 1; pos < b.length;) {
            pos = putTerminated(out, b, pos, false);
            out.space();
            pos = putTerminated(out, b, pos, false);
            out.space();
        }
    } else {
        setCharSet(p, CharSetUnicode);
        Joiner join;
        for (uint32_t pos = 1; b.length > 1 && pos < b.length;) {
            pos = putEncoded(p, b, pos, encoding, join);
            out.space();
            pos = putEncoded(p, b, pos, encoding, join);
            out.space();
        }
        setCharSet(p, CharSetLatin1);
    }
    held.release(s, p);
}

}  // namespace id3
