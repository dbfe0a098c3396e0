// Calls on the host stream and on the registered output routines. Everything
// here is inline and works only on what it is given; the filter keeps no
// state outside the instance record.
#pragma once

#include <stdint.h>

#include "vs_abi.h"

namespace id3 {

// ------------------------------------------------------------ registry

// Ids 1..118 have places 0..117; ids 121..123 have places 118..120.
constexpr int registryPlace(unsigned id) {
    return (id >= 1 && id <= 118) ? int(id) - 1 : (id >= 121 && id <= 123) ? int(id) - 3 : -1;
}
static_assert(registryPlace(123) == VW_REGISTRY_PLACES - 1, "every place is used");

template <typename Fn>
inline Fn routine(const Id3Proc* proc, unsigned id) {
    return reinterpret_cast<Fn>(proc->OutputRoutines[registryPlace(id)]);
}

// The output routines, each passing the user words last.
inline void putChar(const Id3Proc* p, uint32_t code) {
    routine<VwPutCharFn>(p, RoutinePutChar)(code, p->userData1, p->userData2);
}
inline void putLineBreak(const Id3Proc* p) {
    routine<VwPutSpecialCharFn>(p, RoutinePutSpecialChar)(SpecialLineBreak, p->userData1, p->userData2);
}
inline int16_t putBreak(const Id3Proc* p, uint32_t type) {
    return routine<VwPutBreakFn>(p, RoutinePutBreak)(type, 0, p->userData1, p->userData2);
}
inline void beginTag(const Id3Proc* p, uint32_t type, int32_t id, const uint32_t* data) {
    routine<VwBeginTagFn>(p, RoutineBeginTag)(type, id, data, p->userData1, p->userData2);
}
inline void endTag(const Id3Proc* p, uint32_t type, int32_t id) {
    routine<VwEndTagFn>(p, RoutineEndTag)(type, id, p->userData1, p->userData2);
}
inline void setCharSet(const Id3Proc* p, uint32_t charSet) {
    routine<VwSetCharSetFn>(p, RoutineSetCharSet)(charSet, p->userData1, p->userData2);
}

// Whether the host asks for field marks: one exact answer, anything else is no.
inline uint8_t hostAsksFieldMarks() {
    uint32_t value = 0, size = sizeof value;
    return UTGetGlobalOption(FieldMarksOption, &value, &size) == 0 && size == sizeof value && value == FieldMarksAsked;
}

// The character routines fetched once, for loops that send many characters.
struct CharSink {
    VwPutCharFn put;
    VwPutSpecialCharFn special;
    VwUserWord user1, user2;
    bool marks;  // the host asked for field marks

    explicit CharSink(const Id3Proc* p)
        : put(routine<VwPutCharFn>(p, RoutinePutChar)),
          special(routine<VwPutSpecialCharFn>(p, RoutinePutSpecialChar)),
          user1(p->userData1),
          user2(p->userData2),
          marks(p->fieldMarks != 0) {}
    void operator()(uint32_t code) const { put(code, user1, user2); }
    void lineBreak() const { special(SpecialLineBreak, user1, user2); }
    // The space between two fields of a property.
    void fieldSeparator() const {
        if (marks) special(SpecialFieldMark, user1, user2);
        put(32, user1, user2);
    }
    // The " / " between two values of a field.
    void valueSeparator() const {
        if (marks) special(SpecialValueMark, user1, user2);
        put(32, user1, user2);
        put('/', user1, user2);
        put(32, user1, user2);
    }
};

// ------------------------------------------------------------- stream

// Reads up to count bytes at the current position; answers how many arrived.
// The count is cleared first, so a stream that reports nothing read nothing.
inline uint32_t streamRead(HostStream s, void* buffer, uint32_t count) {
    uint32_t got = 0;
    s->Read(s, buffer, count, &got);
    return got > count ? count : got;
}
inline void streamSeek(HostStream s, uint16_t origin, int32_t offset) { s->Seek(s, origin, offset); }
// Where the filter must know a position to bound what it holds (the length
// of the stream), a Tell that reports a failure tells nothing.
inline bool streamTellChecked(HostStream s, uint32_t* position) {
    *position = 0;
    return s->Tell(s, position) == 0;
}
// The same at full width where the stream offers 64-bit positioning (a file
// of 4 GiB or more has positions a 32-bit Tell cannot tell); else the 32-bit Tell.
inline bool streamTellChecked64(HostStream s, uint64_t* position) {
    *position = 0;
    if (s->GetInfo && s->Seek64 && s->Tell64 && s->GetInfo(s, Query64BitSeek, 0) == 0) {
        int64_t at = 0;
        if (s->Tell64(s, &at) != 0 || at < 0) return false;
        *position = uint64_t(at);
        return true;
    }
    uint32_t at = 0;
    if (!streamTellChecked(s, &at)) return false;
    *position = at;
    return true;
}

}  // namespace id3
