// The trailer's fields go out under the numbers of the matching ID3v2 frames,
// so a host sees one vocabulary whichever tag a value came from.
#include "tags/id3v1.h"

#include <string.h>

#include "render/property.h"

namespace id3 {

namespace {

// A field's text ends at its first 0 byte (what follows is left over from an
// earlier, longer value) and before its trailing spaces (padding).
void sendText(const CharSink& out, const uint8_t* bytes, uint32_t from, uint32_t to) {
    const void* zero = memchr(bytes + from, 0, to - from);
    uint32_t end = zero ? uint32_t(static_cast<const uint8_t*>(zero) - bytes) : to;
    while (end > from && bytes[end - 1] == ' ') --end;
    for (uint32_t i = from; i < end; ++i) out(bytes[i]);
}

// A byte's value in decimal, without leading zeros.
void sendDecimal(const CharSink& out, uint8_t value) {
    char digits[3];
    int n = 0;
    for (unsigned v = value; n == 0 || v != 0; v /= 10) digits[n++] = char('0' + v % 10);  // the last digit first
    while (n > 0) out(uint8_t(digits[--n]));
}

}  // namespace

void ID3ProcessVersion1Tag(TagStream& in, Id3Proc* p) {
    const uint8_t* const b = in.readTrailer(p->workBuffer, p->save.audioStart);
    if (!b) {
        routine<VwReportFailureFn>(p, RoutineReportFailure)(FailureShortV1Tag, p->userData1, p->userData2);
        return;
    }
    enum class Shown : uint8_t { Text, Number, Genre };  // a genre of 255 is none
    // The trailers a field is in: an ID3v1.1 trailer's comment ends two
    // bytes early, before the 0 byte and the track number.
    enum In : uint8_t { InV10 = 1, InV11 = 2, InBoth = InV10 | InV11 };
    struct TrailerField {
        uint32_t property;
        uint8_t from, to;
        Shown shown;
        uint8_t in;
    };
    static constexpr TrailerField kFields[] = {
        {VwPropertyTitle, 0, 30, Shown::Text, InBoth},
        {VwPropertyLeadPerformer, 30, 60, Shown::Text, InBoth},
        {VwPropertyAlbumTitle, 60, 90, Shown::Text, InBoth},
        {VwPropertyYear, 90, 94, Shown::Text, InBoth},
        {VwPropertyComment, 94, 124, Shown::Text, InV10},
        {VwPropertyComment, 94, 122, Shown::Text, InV11},
        {VwPropertyTrackNumber, 123, 124, Shown::Number, InV11},
        {VwPropertyContentType, 124, 125, Shown::Genre, InBoth},
    };
    const uint8_t version = holdsTrackNumber(b) ? InV11 : InV10;
    const CharSink out(p);
    for (const TrailerField& f : kFields) {
        if (!(f.in & version)) continue;
        // The trailer's fields follow the last ID3v2 frame's tag id; none shares it.
        const PropertyTag property(p, ++p->save.frameIndex, f.property);
        if (f.shown == Shown::Text)
            sendText(out, b, f.from, f.to);
        else if (f.shown == Shown::Number || b[f.from] != 255)
            sendDecimal(out, b[f.from]);
    }
}

}  // namespace id3
