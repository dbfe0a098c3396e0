#include "labels.h"

#include <algorithm>
#include <iterator>

namespace id3dump {

namespace {

// Sorted by number; ID3v2.2 three-letter ids and the ID3v1 fields share these
// numbers, so one table labels every tag kind. The field patterns follow the
// layouts the renderers send: a play counter is bytes throughout, a picture
// sends its MIME type and description as text around the picture type byte.
// Dates, prices and linked frame ids are text. A unique file identifier is
// bytes, but most in the wild are printable (MusicBrainz ids), hence X.
// Owner identifiers and e-mail addresses may hold spaces ("Windows Media
// Player 9 Series"), so they take the longest text that fits (w); MIME
// types, prices and URLs the shortest (t), before a free-text last field.
constexpr PropertyLabel kProperties[] = {
    {77, "AENC", "audio encryption", "w _ b2 _ b2"},
    {78, "APIC", "attached picture", "t _ b1 _ T"},
    {79, "ASPI", "audio seek point index", "b4 _ b4 _ b2 _ b1 _ (b1 _)"},
    {80, "COMM", "comment"},
    {81, "COMR", "commercial", "t _ t8 _ t _ b1 _ T"},
    {82, "ENCR", "encryption method registration", "w _ b1"},
    {83, "EQUA", "equalisation", "b1 _ (b1 _ b1 _ b1 _)"},
    {84, "EQU2", "equalisation (v2.4)", "b1 _ t _ (b2 _ b2 _)"},
    {85, "ETCO", "event timing codes", "(b1 _)"},
    {86, "GEOB", "general encapsulated object"},
    {87, "GRID", "group identification registration", "w _ b1"},
    {89, "LINK", "linked information"},
    {91, "MLLT", "MPEG location lookup table", "b2 _ b3 _ b3 _ B"},
    {92, "OWNE", "ownership"},
    {93, "PRIV", "private"},
    {94, "PCNT", "play counter", "B"},
    {95, "POPM", "popularimeter", "w _ b1 _ B"},
    {96, "POSS", "position synchronisation", "b1 _ B"},
    {97, "RBUF", "recommended buffer size", "b3 _ b1 _ b4"},
    {98, "RVAD", "relative volume adjustment", "b1 _ b1 _ (b2 _)"},
    {99, "RVA2", "relative volume adjustment (v2.4)", "t (b1 _ b2 _ b1 _ b1 _)"},
    {100, "RVRB", "reverb", "b2 _ b2 _ b1 _ b1 _ b1 _ b1 _ b1 _ b1 _ b1 _ b1"},
    {101, "SEEK", "seek", "B"},
    {103, "SYLT", "synchronised lyrics"},
    {105, "TALB", "album title"},
    {106, "TBPM", "beats per minute"},
    {107, "TCOM", "composer"},
    {108, "TCON", "content type"},
    {109, "TCOP", "rights notice"},
    {110, "TDAT", "date"},
    {111, "TDLY", "playlist delay"},
    {112, "TENC", "encoded by"},
    {113, "TEXT", "lyricist"},
    {114, "TFLT", "file type"},
    {115, "TIME", "time"},
    {116, "TIPL", "involved people list"},
    {117, "TIT1", "content group description"},
    {118, "TIT2", "title"},
    {119, "TIT3", "subtitle"},
    {120, "TKEY", "initial key"},
    {121, "TLAN", "languages"},
    {122, "TLEN", "length"},
    {123, "TMCL", "musician credits list"},
    {124, "TMOO", "mood"},
    {125, "TMED", "media type"},
    {126, "TOAL", "source album title"},
    {127, "TOFN", "source filename"},
    {128, "TOLY", "source lyricist"},
    {129, "TOPE", "source artist"},
    {130, "TORY", "source release year"},
    {131, "TOWN", "file owner"},
    {132, "TPE1", "lead performer"},
    {133, "TPE2", "band or accompaniment"},
    {134, "TPE3", "conductor"},
    {135, "TPE4", "interpreted or remixed by"},
    {136, "TPOS", "part of a set"},
    {137, "TPRO", "produced notice"},
    {138, "TPUB", "publisher"},
    {139, "TRCK", "track number"},
    {140, "TRDA", "recording dates"},
    {141, "TRSN", "internet radio station name"},
    {142, "TRSO", "internet radio station owner"},
    {143, "TSIZ", "size"},
    {144, "TSRC", "ISRC"},
    {145, "TSOA", "album sort order"},
    {146, "TSOP", "performer sort order"},
    {147, "TSOT", "title sort order"},
    {148, "TSSE", "encoding software and settings"},
    {149, "TSST", "set subtitle"},
    {150, "TYER", "year"},
    {151, "UFID", "unique file identifier", "t _ X"},
    {152, "USER", "terms of use"},
    {153, "USLT", "unsynchronised lyrics"},
    {154, "WCOM", "commercial information"},
    {155, "WCOP", "legal information"},
    {156, "WOAF", "official audio file webpage"},
    {157, "WOAR", "official artist webpage"},
    {158, "WOAS", "official audio source webpage"},
    {159, "WORS", "official internet radio station homepage"},
    {160, "WPAY", "payment"},
    {161, "WPUB", "publisher's official webpage"},
};

constexpr bool sortedByNumber() {
    for (size_t i = 1; i < std::size(kProperties); ++i)
        if (kProperties[i - 1].number >= kProperties[i].number) return false;
    return true;
}
static_assert(sortedByNumber(), "the property table must stay sorted for the binary search");
static_assert(kProperties[std::size(kProperties) - 1].number < FirstUserDefinedProperty,
              "fixed numbers lie below the user-defined range");

}  // namespace

const PropertyLabel* findProperty(uint32_t number) {
    auto it = std::lower_bound(std::begin(kProperties), std::end(kProperties), number,
                               [](const PropertyLabel& entry, uint32_t n) { return entry.number < n; });
    if (it == std::end(kProperties) || it->number != number) return nullptr;
    return it;
}

const PropertyLabel* propertiesBegin() { return std::begin(kProperties); }
const PropertyLabel* propertiesEnd() { return std::end(kProperties); }

}  // namespace id3dump
