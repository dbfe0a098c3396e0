// Audio-adjustment, timing and buffer frames: stored numbers sent as raw
// byte values, grouped by spaces.
#include "render/renderers.h"
#include "render/skeleton.h"

#include <string.h>

namespace id3 {

namespace {

using O = Op;

// At 1 passes over the time stamp format byte. Event types and their time stamps then go out byte
// by byte, not regrouped into events.
constexpr Step kEtco[] = {step(O::At, 1), step(O::SpacedRest)};
// The Rest joins the two deviation widths and the packed references, which aren't split into
// entries.
constexpr Step kMllt[] = {step(O::Fixed, 2), step(O::Space), step(O::Fixed, 3), step(O::Space),
                          step(O::Fixed, 3), step(O::Space), step(O::Rest)};
// GroupByte offsets count from the start of each five-byte group. Bytes 1 and 2 have no space
// between them as they form one 16-bit adjustment: 01 FE 00 08 7F goes out as 01, FE 00, 08, 7F.
constexpr Step kRva2[] = {step(O::Term),         step(O::Group, 5),    step(O::GroupByte, 0), step(O::Space),
                          step(O::GroupByte, 1), step(O::GroupByte, 2), step(O::Space),        step(O::GroupByte, 3),
                          step(O::Space),        step(O::GroupByte, 4), step(O::Space),        step(O::GroupEnd)};
// Each four-byte group is a 16-bit frequency and a 16-bit adjustment, so a space follows each pair
// of bytes.
constexpr Step kEqu2[] = {step(O::Fixed, 1),     step(O::Space),        step(O::Term),
                          step(O::Space),        step(O::Group, 4),     step(O::GroupByte, 0),
                          step(O::GroupByte, 1), step(O::Space),        step(O::GroupByte, 2),
                          step(O::GroupByte, 3), step(O::Space),        step(O::GroupEnd)};
// Twelve bytes in all: two 16-bit delays, then eight single-byte settings. No space follows the
// last one.
constexpr Step kRvrb[] = {step(O::Fixed, 2), step(O::Space), step(O::Fixed, 2), step(O::Space),
                          step(O::Fixed, 1), step(O::Space), step(O::Fixed, 1), step(O::Space),
                          step(O::Fixed, 1), step(O::Space), step(O::Fixed, 1), step(O::Space),
                          step(O::Fixed, 1), step(O::Space), step(O::Fixed, 1), step(O::Space),
                          step(O::Fixed, 1), step(O::Space), step(O::Fixed, 1)};
constexpr Step kRbuf[] = {step(O::Fixed, 3), step(O::Space), step(O::Fixed, 1), step(O::Space), step(O::Fixed, 4)};
constexpr Step kSeek[] = {step(O::Rest)};
// Eleven fixed bytes come before the index points. SpacedRest works by bytes, so a 16-bit index
// point goes out as two separate values.
constexpr Step kAspi[] = {step(O::Fixed, 4), step(O::Space), step(O::Fixed, 4), step(O::Space), step(O::Fixed, 2),
                          step(O::Space),    step(O::Fixed, 1), step(O::Space), step(O::SpacedRest)};
// GroupHighBit and GroupLowBits both read byte 0 of the group, splitting the direction flag from
// the frequency bits. With the masks interpret.cpp uses, 83 E8 gives 80, 03, E8; the flag is sent
// as 80 or 0, not as 1.
constexpr Step kEqua[] = {step(O::Fixed, 1),    step(O::Space),        step(O::Group, 2),
                          step(O::GroupHighBit, 0), step(O::Space),    step(O::GroupLowBits, 0),
                          step(O::Space),       step(O::GroupByte, 1), step(O::Space),
                          step(O::GroupEnd)};
// After the direction flags and the bit width, bytes go out in pairs whatever that width says: 00
// 20 00 30 becomes 00 20, 00 30.
constexpr Step kRvad[] = {step(O::Fixed, 1),    step(O::Space),        step(O::Fixed, 1), step(O::Space),
                          step(O::Group, 2),    step(O::GroupByte, 0), step(O::GroupByte, 1), step(O::Space),
                          step(O::GroupEnd)};

}  // namespace

void ID3ProcessETCOFrame(HostStream s, int32_t n, Id3Proc* p) { renderProperty(s, n, p, 85, kEtco); }
void ID3ProcessMLLTFrame(HostStream s, int32_t n, Id3Proc* p) { renderProperty(s, n, p, 91, kMllt); }
void ID3ProcessRVA2Frame(HostStream s, int32_t n, Id3Proc* p) { renderProperty(s, n, p, 99, kRva2); }
void ID3ProcessEQU2Frame(HostStream s, int32_t n, Id3Proc* p) { renderProperty(s, n, p, 84, kEqu2); }
void ID3ProcessRVRBFrame(HostStream s, int32_t n, Id3Proc* p) { renderProperty(s, n, p, 100, kRvrb); }
void ID3ProcessRBUFFrame(HostStream s, int32_t n, Id3Proc* p) { renderProperty(s, n, p, 97, kRbuf); }
void ID3ProcessASPIFrame(HostStream s, int32_t n, Id3Proc* p) { renderProperty(s, n, p, 79, kAspi); }
void ID3ProcessEQUAFrame(HostStream s, int32_t n, Id3Proc* p) { renderProperty(s, n, p, 83, kEqua); }
void ID3ProcessRVADFrame(HostStream s, int32_t n, Id3Proc* p) { renderProperty(s, n, p, 98, kRvad); }

// The seek frame is always read into workBuffer; what does not fit is passed over.
void ID3ProcessSEEKFrame(HostStream s, int32_t n, Id3Proc* p) {
    // A named variable because beginTag takes the property number by address.
    const uint32_t propertyId = 101;
    const int32_t tagId = p->save.frameIndex;
    beginTag(p, TagTypeProperty, tagId, &propertyId);
    const uint32_t length = uint32_t(n);
    // Caps the read at the buffer's size; the zero fill, the skip and the rendered body below all
    // use this same count.
    const uint32_t held = length < VW_WORK_BUFFER_SIZE ? length : VW_WORK_BUFFER_SIZE;
    const uint32_t got = streamRead(s, p->workBuffer, held);
    // A short read leaves bytes of earlier frames in workBuffer, which would otherwise be sent as
    // part of this offset.
    if (got < held) memset(p->workBuffer + got, 0, held - got);
    skipUndelivered(s, got, held);
    // Only the part beyond the buffer is passed over here. The stream has to end up past the whole
    // claimed body, because the next frame header is read from there.
    if (length > held) streamSeek(s, SeekFromCurrent, int32_t(length - held));
    // The 1 is the number of steps in kSeek and must change with it. The body points into
    // workBuffer, so nothing may overwrite that between the read and this call.
    runLayout(kSeek, 1, Body{p->workBuffer, held}, p);
    endTag(p, TagTypeProperty, tagId);
}

}  // namespace id3
