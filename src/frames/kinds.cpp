// The dispatch index: every spelling of every kind, hashed at compile time,
// so that finding a frame's kind is one probe.
#include "frames/kinds.h"

#include "frames/idmap.h"

namespace id3 {

namespace {

static_assert(kKindCount < 128, "a kind's place fits in 7 bits, the spelling in the 8th");
constexpr uint8_t kAliasBit = 0x80;
constexpr uint8_t kNoKind = 0xFF;

struct KindIndex {
    IdMap<uint8_t, 9> places;  // the kind's place, kAliasBit set for the ID3v2.2 spelling
    bool complete = true;
};

constexpr KindIndex indexKinds() {
    KindIndex index{};
    for (size_t i = 0; i < kKindCount; ++i) {
        if (kKinds[i].id) index.complete = index.places.insert(kKinds[i].id, uint8_t(i)) && index.complete;
        if (kKinds[i].alias) index.complete = index.places.insert(kKinds[i].alias, uint8_t(i | kAliasBit)) && index.complete;
    }
    return index;
}

constexpr KindIndex kIndex = indexKinds();
static_assert(kIndex.complete, "no spelling names two kinds");

}  // namespace

const Kind* findKind(uint32_t id, bool* alias) {
    const uint8_t place = kIndex.places.find(id, kNoKind);
    if (place == kNoKind) return nullptr;
    *alias = (place & kAliasBit) != 0;
    return &kKinds[place & ~kAliasBit];
}

const Kind* unlistedKind(uint32_t id) {
    const uint8_t first = uint8_t(id > 0xFFFFFF ? id >> 24 : id >> 16);
    return first == 'T' ? &kUnlistedText : first == 'W' ? &kUnlistedLink : nullptr;
}

}  // namespace id3
