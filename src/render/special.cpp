// The frames whose output is not one layout: user-defined text and links
// (their description goes out as the property's name) and the people list
// (loose text outside any property).
#include "render/property.h"
#include "render/text_out.h"

namespace id3 {

namespace {

uint8_t encodingOf(const Body& b) { return b.length ? b.bytes[0] : 0; }

// The description of a user-defined frame, sent as the property's name.
// Answers where the value begins.
uint32_t ID3PutUserDefinedProperty(const Body& b, uint32_t named, Id3Proc* p) {
    const uint8_t encoding = encodingOf(b);
    beginTag(p, TagTypePropertyName, int32_t(named), &named);
    uint32_t value;
    if (encoding == 0) {
        value = putTerminated(CharSink(p), b, 1, false);
    } else {
        const CharSetBracket bracket(p, true);
        Joiner join;
        value = putEncoded(p, b, 1, encoding, join);
    }
    endTag(p, TagTypePropertyName, -1);
    return value;
}

}  // namespace

void ID3ProcessUserDefinedFrame(HostStream s, Render render, int32_t length, Id3Proc* p) {
    // The property is numbered by its place in the file, as tag id and number alike.
    const uint32_t property = uint32_t(p->save.frameIndex) + VwPropertyUserDefinedBase;
    beginTag(p, TagTypeProperty, int32_t(property), &property);
    HeldBody held;
    if (held.read(s, length, p)) {
        const Body& b = held.body;
        const uint8_t encoding = encodingOf(b);
        const uint32_t value = ID3PutUserDefinedProperty(b, property, p);
        if (render == Render::UserLink || encoding == 0) {
            putRest(CharSink(p), b, value, false);  // a link is single-byte whatever the encoding says
        } else {
            const CharSetBracket bracket(p, true);
            putEncodedValues(p, b, value, encoding);
        }
        held.release(s);
    }
    endTag(p, TagTypeProperty, int32_t(property));
}

// Pairs of involvement and person, each string followed by a space.
void ID3ProcessIPLSFrame(HostStream s, int32_t length, Id3Proc* p) {
    HeldBody held;
    if (!held.read(s, length, p)) return;
    const Body& b = held.body;
    const uint8_t encoding = encodingOf(b);
    const CharSink out(p);
    if (encoding == 0) {
        for (uint32_t pos = 1; pos < b.length;) {
            pos = putTerminated(out, b, pos, false);
            out.space();
            pos = putTerminated(out, b, pos, false);
            out.space();
        }
    } else {
        const CharSetBracket bracket(p, true);
        Joiner join;  // never joined: the pairs carry their own spaces
        for (uint32_t pos = 1; b.length > 1 && pos < b.length;) {
            pos = putEncoded(p, b, pos, encoding, join);
            out.space();
            pos = putEncoded(p, b, pos, encoding, join);
            out.space();
        }
    }
    held.release(s);
}

}  // namespace id3
