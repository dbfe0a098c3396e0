// The items of an APE tag, each a property named by its key and numbered by
// place, as frames with no number of their own are, then a frame break: a
// host stops and resumes after an item as after a frame. An item is its
// value's size and flags (4 bytes each, little-endian), its key up to a 0
// byte, then its value.
#include <string.h>

#include "render/property.h"
#include "render/text_out.h"
#include "tags/end_format.h"
#include "tags/end_tags.h"

namespace id3 {

namespace {

constexpr uint32_t kItemHead = 8;
constexpr uint32_t kMaxKey = 255;
constexpr uint32_t kNumberedByPlace = 500;

enum class ItemType : uint8_t { Text = 0, Binary = 1, Link = 2, Reserved = 3 };

// The key's length where it is printable ASCII ended by a 0 byte among the
// bytes held; 0 otherwise.
uint32_t keyLength(const uint8_t* key, uint32_t held) {
    for (uint32_t i = 0; i < held; ++i) {
        if (key[i] == 0) return i;
        if (key[i] < 0x20 || key[i] > 0x7E) return 0;
    }
    return 0;
}

// The item from its start: the key as the property's name, then the value: text as UTF-8 values
// joined, a link as single-byte values, anything else only what precedes
// its first 0 byte (a cover's file name, never its data).
void sendItem(TagStream& in, Id3Proc* p, uint32_t keyLen, uint32_t valueSize, ItemType type) {
    const int32_t place = p->save.frameIndex;
    const uint32_t number = kNumberedByPlace + uint32_t(place);
    const PropertyTag property(p, int32_t(number), number);
    BodyReader reader(in, kItemHead + keyLen + 1 + valueSize, p);
    const Body& body = reader.body();
    const CharSink out(p);
    reader.reach(kItemHead + keyLen + 1);
    property.beginName();
    const uint32_t value = ID3PutTerminatedString(out, body, kItemHead, false);
    property.endName();
    if (body.cut && value > body.length) return;
    if (type == ItemType::Text) {
        reader.reachAll();
        const CharSetBracket bracket(p, true);
        ID3PutEncodedValues(p, body, value, 3);
    } else if (type == ItemType::Link) {
        reader.reachAll();
        ID3PutSingleByteValues(out, body, value, false);
    } else {
        reader.reachString(value, 0);
        ID3PutTerminatedString(out, body, value, false);
    }
}

}  // namespace

WalkEnd ID3ProcessApeItems(TagStream& in, Id3Proc* p) {
    Id3Save& save = p->save;
    in.startAt(save.framePos);
    in.runsUntil(save.tagEnd);
    while (save.itemsLeft > 0 && save.framePos < save.tagEnd) {
        // A size or key that does not fit before the footer ends the tag.
        const uint32_t room = save.tagEnd - save.framePos;
        uint8_t head[kItemHead + kMaxKey + 1];
        const uint32_t want = room < sizeof head ? room : uint32_t(sizeof head);
        const uint32_t got = in.peek(save.framePos, head, want);
        if (got <= kItemHead) break;
        const uint32_t valueSize = littleEndian32(head);
        const uint32_t flags = littleEndian32(head + 4);
        const uint32_t keyLen = keyLength(head + kItemHead, got - kItemHead);
        if (keyLen == 0 || valueSize > room - kItemHead - keyLen - 1) break;
        const uint32_t itemEnd = save.framePos + kItemHead + keyLen + 1 + valueSize;
        // APEv1 items are all text.
        const ItemType type = save.versionMajor == 1 ? ItemType::Text : ItemType((flags >> 1) & 3);
        // The item is read from its start, the bytes looked at included.
        in.seekTo(save.framePos);
        {
            const FrameWindow window(in, true, itemEnd, false, 0, 0);
            ++save.frameIndex;
            sendItem(in, p, keyLen, valueSize, type);
        }
        save.framePos = itemEnd;
        --save.itemsLeft;
        if (putBreak(p, BreakFrame) != 0) {
            in.seekTo(itemEnd);
            in.settle();
            return WalkEnd::HostStopped;
        }
    }
    save.itemsLeft = 0;
    save.framePos = save.tagEnd;
    return WalkEnd::TagDone;
}

}  // namespace id3
