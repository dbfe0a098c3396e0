// A constant map from packed frame ids to small values, built at compile
// time as an open-addressed hash: a lookup is one multiply and, nearly
// always, one compare. Frame ids are never 0, which marks an empty slot.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace id3 {

template <typename Value, unsigned Bits>
struct IdMap {
    static constexpr uint32_t kSlots = 1u << Bits;
    static constexpr uint32_t kMask = kSlots - 1;

    uint32_t ids[kSlots] = {};
    Value values[kSlots] = {};
    unsigned longestProbe = 0;

    static constexpr uint32_t slotOf(uint32_t id) { return (id * 0x9E3779B1u) >> (32 - Bits); }

    constexpr bool insert(uint32_t id, Value value) {
        uint32_t slot = slotOf(id);
        for (unsigned probe = 0; probe < kSlots; ++probe, slot = (slot + 1) & kMask) {
            if (ids[slot] == id) return false;  // listed twice
            if (ids[slot] == 0) {
                ids[slot] = id;
                values[slot] = value;
                if (probe > longestProbe) longestProbe = probe;
                return true;
            }
        }
        return false;
    }

    // The value for id, or `missing`.
    Value find(uint32_t id, Value missing) const {
        for (uint32_t slot = slotOf(id);; slot = (slot + 1) & kMask) {
            if (ids[slot] == id) return values[slot];
            if (ids[slot] == 0) return missing;
        }
    }
};

}  // namespace id3
