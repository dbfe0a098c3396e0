#include "labels.h"

#include <algorithm>
#include <iterator>

namespace id3dump {

namespace {

// Sorted by number; ID3v2.2 three-letter ids and the ID3v1 fields share these
// numbers, so one table labels every tag kind.
constexpr PropertyLabel kProperties[] = {
    {77, "AENC", "audio encryption"},
    {78, "APIC", "attached picture"},
    {79, "ASPI", "audio seek point index"},
    {80, "COMM", "comment"},
    {81, "COMR", "commercial"},
    {82, "ENCR", "encryption method registration"},
    {83, "EQUA", "equalisation"},
    {84, "EQU2", "equalisation (v2.4)"},
    {85, "ETCO", "event timing codes"},
    {86, "GEOB", "general encapsulated object"},
    {87, "GRID", "group identification registration"},
    {89, "LINK", "linked information"},
    {91, "MLLT", "MPEG location lookup table"},
    {92, "OWNE", "ownership"},
    {93, "PRIV", "private"},
    {94, "PCNT", "play counter"},
    {95, "POPM", "popularimeter"},
    {96, "POSS", "position synchronisation"},
    {97, "RBUF", "recommended buffer size"},
    {98, "RVAD", "relative volume adjustment"},
    {99, "RVA2", "relative volume adjustment (v2.4)"},
    {100, "RVRB", "reverb"},
    {101, "SEEK", "seek"},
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
    {151, "UFID", "unique file identifier"},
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

}  // namespace id3dump
