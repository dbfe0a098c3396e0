// The trailer's fields go out under the numbers of the matching ID3v2 frames,
// so a host sees one vocabulary whichever tag a value came from.
#include "tags/id3v1.h"

namespace id3 {

namespace {

// One property of text bytes: zero bytes are skipped, not ends.
void sendText(const CharSink& out, const uint8_t* bytes, uint32_t from, uint32_t to) {
    for (uint32_t i = from; i < to; ++i)
        if (bytes[i]) out(bytes[i]);
}

void sendDecimal(const CharSink& out, uint8_t value) {
    char text[4];
    ID3ITOA(value, text);
    for (const char* c = text; *c; ++c) out(uint8_t(*c));
}

// Opens the next property, counting the tag id on first: the trailer's
// fields follow the last ID3v2 frame's id, none shares it.
int32_t openField(Id3Proc* p, const uint32_t* propertyId) {
    int32_t tagId = ++p->save.frameIndex;
    beginTag(p, TagTypeProperty, tagId, propertyId);
    return tagId;
}

}  // namespace

void ID3ITOA(uint8_t value, char* text) {
    int digits = 1;
    for (unsigned v = value; v > 9; v /= 10) ++digits;
    text[digits] = 0;
    unsigned v = value;
    for (int k = digits - 1; k >= 0; --k) {
        text[k] = char('0' + v % 10);
        v /= 10;
    }
}

void ID3ProcessVersion1Tag(TagStream& in, Id3Proc* p) {
    if (!in.readTrailer(p->workBuffer)) {
        routine<VwReportFailureFn>(p, RoutineReportFailure)(FailureShortV1Tag, p->userData1, p->userData2);
        return;
    }
    const uint8_t* b = p->workBuffer;
    const CharSink out(p);
    struct Field {
        uint32_t propertyId, from, to;
    };
    static constexpr Field kFields[] = {
        {VwPropertyTitle, 0, 30}, {VwPropertyLeadPerformer, 30, 60}, {VwPropertyAlbumTitle, 60, 90}, {VwPropertyYear, 90, 94}};
    for (const Field& f : kFields) {
        int32_t tagId = openField(p, &f.propertyId);
        sendText(out, b, f.from, f.to);
        endTag(p, TagTypeProperty, tagId);
    }

    static constexpr uint32_t kComment = VwPropertyComment, kTrack = VwPropertyTrackNumber, kGenre = VwPropertyContentType;
    int32_t tagId = openField(p, &kComment);
    sendText(out, b, 94, 122);
    if (b[122] == 0 && b[123] != 0) {  // ID3v1.1: a zero byte, then the track number
        endTag(p, TagTypeProperty, tagId);
        tagId = openField(p, &kTrack);
        sendDecimal(out, b[123]);
    } else {
        sendText(out, b, 122, 124);
    }
    endTag(p, TagTypeProperty, tagId);

    tagId = openField(p, &kGenre);
    if (b[124] != 255) sendDecimal(out, b[124]);
    endTag(p, TagTypeProperty, tagId);
}

}  // namespace id3
