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
uint32_t ID3PutUserDefinedProperty(BodyReader& reader, uint32_t named, Id3Proc* p) {
    reader.reach(1);
    const Body& b = reader.body();
    const uint8_t encoding = encodingOf(b);
    reader.reachString(1, encoding);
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

void ID3ProcessUserDefinedFrame(TagStream& in, Render render, uint32_t length, Id3Proc* p) {
    // The property is numbered by its place in the file, as tag id and number alike.
    const uint32_t property = uint32_t(p->save.frameIndex) + VwPropertyUserDefinedBase;
    beginTag(p, TagTypeProperty, int32_t(property), &property);
    {
        BodyReader reader(in, length, p);
        const Body& b = reader.body();
        const uint32_t value = ID3PutUserDefinedProperty(reader, property, p);
        if (!b.cut) {
            reader.reachAll();
            const uint8_t encoding = encodingOf(b);
            if (render == Render::UserLink || encoding == 0) {
                // A link is single-byte whatever the encoding says; a 0 byte ends a value.
                putSingleByteValues(CharSink(p), b, value, false);
            } else {
                const CharSetBracket bracket(p, true);
                putEncodedValues(p, b, value, encoding);
            }
        }
    }
    endTag(p, TagTypeProperty, int32_t(property));
}

// Pairs of involvement and person, each string followed by a space.
void ID3ProcessIPLSFrame(TagStream& in, uint32_t length, Id3Proc* p) {
    BodyReader reader(in, length, p);
    reader.reachAll();
    const Body& b = reader.body();
    const uint8_t encoding = encodingOf(b);
    const CharSink out(p);
    // Where a refused block cuts the list, the string that meets the cut is the last thing sent.
    auto space = [&](uint32_t pos) {
        if (b.cut && !terminatorHeld(b, pos, encoding)) return false;
        out.space();
        return true;
    };
    if (encoding == 0) {
        for (uint32_t pos = 1; pos < b.length;) {
            pos = putTerminated(out, b, pos, false);
            if (!space(pos)) break;
            pos = putTerminated(out, b, pos, false);
            if (!space(pos)) break;
        }
    } else {
        const CharSetBracket bracket(p, true);
        Joiner join;  // never joined: the pairs carry their own spaces
        for (uint32_t pos = 1; b.length > 1 && pos < b.length;) {
            pos = putEncoded(p, b, pos, encoding, join);
            if (!space(pos)) break;
            pos = putEncoded(p, b, pos, encoding, join);
            if (!space(pos)) break;
        }
    }
}

}  // namespace id3
