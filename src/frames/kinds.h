// Every frame kind the filter renders, one row each: its ID3v2.3/2.4 id, its
// ID3v2.2 spelling (if any), the property number it goes out under and how
// its body is rendered (a layout of field kinds, or one of the few shapes
// that are not layouts). The dispatch index, the number of every spelling and
// what id3dump shows of a kind are all derived from this table; adding a
// kind or a spelling is one row here (plus, for a new number, one line of
// VW_PROPERTIES in the host header, whose numbers are frozen: hosts store
// them).
//
// What must agree: a row's property is a VW_PROPERTIES number; no id or
// spelling is listed twice (checked where the index is built); every layout
// passes validLayout (checked below); a layout's fields follow the frame's
// body from its first byte. Nothing here changes the host header's record
// offsets: hosts keep the 36-byte position record between sessions and
// reach into the instance record by offset, so those stay as they are.
#pragma once

#include "frames/layout.h"
#include "host/host_calls.h"

namespace id3 {

// How a kind's body becomes output.
enum class Render : uint8_t {
    Layout,       // one property: the layout over the body
    UserDefined,  // user-defined text: the name as a property name, then the values
    UserLink,     // user-defined link: the name, then the single-byte link
    PeopleList,   // loose text outside any property
};

struct Kind {
    uint32_t id;     // the ID3v2.3/2.4 id
    uint32_t alias;  // the ID3v2.2 id, 0 for none
    uint32_t property;
    Render render;
    Layout layout;
    bool workBufferOnly;  // the body is held in workBuffer at most; what does not fit is passed over
};

namespace layouts {

using namespace fields;

// Text information: every value of the frame, joined.
constexpr Step kTextValues[] = {textValues("text")};
constexpr Step kText[] = {encoding(), unicode(kTextValues)};
// A URL link: the link, single-byte; a 0 byte ends it.
constexpr Step kUrl[] = {values("URL")};

// Comments and unsynchronised lyrics: language (not sent), description, text.
constexpr Step kCommentText[] = {text("description"), space(), textLines("text")};
constexpr Step kComment[] = {encoding(), skipTo(4, "language"), unicode(kCommentText)};
// Terms of use: language (not sent), then the text to the end.
constexpr Step kTermsText[] = {textRestLines("text")};
constexpr Step kTerms[] = {encoding(), skipTo(4, "language"), unicode(kTermsText)};
// Synchronised lyrics: language, time stamp format and content type (not
// sent), the content descriptor, then the syllables.
constexpr Step kSyncedText[] = {text("content descriptor"), space(), syllables()};
constexpr Step kSynced[] = {encoding(), skipTo(6, "language and formats"), unicode(kSyncedText)};

// Identification, attachment and commerce. Bulky payloads (pictures,
// objects, logos, private data) are never sent.
constexpr Step kUniqueId[] = {term("owner"), space(), rest("identifier", Show::Printable)};
constexpr Step kAudioEncryption[] = {term("owner", Show::Words), space(), fixed(2, "preview start"), space(),
                                     fixed(2, "preview length")};
constexpr Step kPictureText[] = {text("description")};
constexpr Step kPicture[] = {encoding(), term("MIME type"), space(), fixed(1, "picture type"), space(),
                             unicode(kPictureText)};
constexpr Step kObjectText[] = {text("filename"), space(), text("description")};
constexpr Step kObject[] = {encoding(), term("MIME type"), space(), unicode(kObjectText)};
constexpr Step kCounter[] = {rest("counter", Show::Bytes)};
constexpr Step kPopularimeter[] = {term("e-mail", Show::Words), space(), fixed(1, "rating"), space(),
                                   rest("counter", Show::Bytes)};
constexpr Step kLink[] = {linkedFrameId(), space(), term("URL"), space(), rest("ID data", Show::Text)};
constexpr Step kPositionSync[] = {fixed(1, "time stamp format"), space(), rest("position", Show::Bytes)};
constexpr Step kOwnershipText[] = {textRest("seller")};
constexpr Step kOwnership[] = {encoding(), term("price"), space(), fixed(8, "date", Show::Text), space(),
                               unicode(kOwnershipText)};
constexpr Step kCommercialText[] = {text("seller"), space(), text("description"), space()};
constexpr Step kCommercial[] = {encoding(), term("price"), space(), fixed(8, "valid until", Show::Text), space(),
                                term("contact URL"), space(), fixed(1, "received as"), space(),
                                unicode(kCommercialText), term("logo MIME type")};
constexpr Step kRegistration[] = {term("owner", Show::Words), space(), fixed(1, "symbol")};
constexpr Step kPrivate[] = {term("owner")};

// Audio adjustment, timing and buffers: stored numbers, grouped by spaces.
constexpr Step kEventTiming[] = {skipTo(1, "time stamp format"), spacedRest("events")};
constexpr Step kLookupTable[] = {fixed(2, "frames between references"), space(), fixed(3, "bytes between references"),
                                 space(), fixed(3, "milliseconds between references"), space(),
                                 rest("deviations", Show::Bytes)};
constexpr Step kVolume24Channel[] = {byteAt(0, "channel"), space(),          byteAt(1, "adjustment"),
                                     byteAt(2, "adjustment"), space(),       byteAt(3, "peak bits"),
                                     space(),                 byteAt(4, "peak"), space()};
constexpr Step kVolume24[] = {term("identification"), group(5, "channels", kVolume24Channel)};
constexpr Step kEqualisation24Point[] = {byteAt(0, "frequency"), byteAt(1, "frequency"), space(),
                                         byteAt(2, "adjustment"), byteAt(3, "adjustment"), space()};
constexpr Step kEqualisation24[] = {fixed(1, "interpolation"), space(), term("identification"), space(),
                                    group(4, "points", kEqualisation24Point)};
constexpr Step kReverb[] = {fixed(2, "left"), space(), fixed(2, "right"), space(), fixed(1, "bounces left"),
                            space(), fixed(1, "bounces right"), space(), fixed(1, "feedback left to left"),
                            space(), fixed(1, "left to right"), space(), fixed(1, "right to right"),
                            space(), fixed(1, "right to left"), space(), fixed(1, "premix left to right"),
                            space(), fixed(1, "premix right to left")};
constexpr Step kBuffer[] = {fixed(3, "buffer size"), space(), fixed(1, "embedded info"), space(),
                            fixed(4, "offset to next tag")};
constexpr Step kSeek[] = {rest("offset", Show::Bytes)};
constexpr Step kSeekIndex[] = {fixed(4, "start"), space(), fixed(4, "length"), space(), fixed(2, "points"),
                               space(), fixed(1, "bits per point"), space(), spacedRest("fractions")};
constexpr Step kEqualisationBand[] = {highBitAt(0, "increment"), space(), lowBitsAt(0, "frequency"), space(),
                                      byteAt(1, "adjustment"), space()};
constexpr Step kEqualisation[] = {fixed(1, "adjustment bits"), space(), group(2, "bands", kEqualisationBand)};
constexpr Step kVolumeChannel[] = {byteAt(0, "value"), byteAt(1, "value"), space()};
constexpr Step kVolume[] = {fixed(1, "increment"), space(), fixed(1, "bits"), space(),
                            group(2, "values", kVolumeChannel)};

}  // namespace layouts

namespace rows {

template <size_t N>
constexpr uint32_t idOf(const char (&s)[N]) {
    static_assert(N == 1 || N == 4 || N == 5, "a frame id has 3 or 4 letters");
    uint32_t id = 0;
    for (size_t i = 0; i + 1 < N; ++i) id = (id << 8) | uint8_t(s[i]);
    return id;
}

template <size_t A, size_t B, size_t N>
constexpr Kind laid(const char (&id)[A], const char (&alias)[B], uint32_t property, const Step (&steps)[N]) {
    return {idOf(id), idOf(alias), property, Render::Layout, layoutOf(steps), false};
}
template <size_t A, size_t B>
constexpr Kind text(const char (&id)[A], const char (&alias)[B], uint32_t property) {
    return laid(id, alias, property, layouts::kText);
}
template <size_t A, size_t B>
constexpr Kind url(const char (&id)[A], const char (&alias)[B], uint32_t property) {
    return laid(id, alias, property, layouts::kUrl);
}
template <size_t A, size_t B>
constexpr Kind special(const char (&id)[A], const char (&alias)[B], uint32_t property, Render render) {
    return {idOf(id), idOf(alias), property, render, {nullptr, 0}, false};
}

}  // namespace rows

// clang-format off
constexpr Kind kKinds[] = {
    // Text information.
    rows::text("TALB", "TAL", VwPropertyAlbumTitle),
    rows::text("TBPM", "TBP", VwPropertyBeatsPerMinute),
    rows::text("TCOM", "TCM", VwPropertyComposer),
    rows::text("TCON", "TCO", VwPropertyContentType),
    rows::text("TCOP", "TCR", VwPropertyCopyright),
    rows::text("TDAT", "TDA", VwPropertyDate),
    rows::text("TDLY", "TDY", VwPropertyPlaylistDelay),
    rows::text("TENC", "TEN", VwPropertyEncodedBy),
    rows::text("TEXT", "TXT", VwPropertyLyricist),
    rows::text("TFLT", "TFT", VwPropertyFileType),
    rows::text("TIME", "TIM", VwPropertyTime),
    rows::text("TIPL", "", VwPropertyInvolvedPeople),
    rows::text("TIT1", "TT1", VwPropertyContentGroup),
    rows::text("TIT2", "TT2", VwPropertyTitle),
    rows::text("TIT3", "TT3", VwPropertySubtitle),
    rows::text("TKEY", "TKE", VwPropertyInitialKey),
    rows::text("TLAN", "TLA", VwPropertyLanguages),
    rows::text("TLEN", "TLE", VwPropertyLength),
    rows::text("TMCL", "", VwPropertyMusicianCredits),
    rows::text("TMOO", "", VwPropertyMood),
    rows::text("TMED", "TMT", VwPropertyMediaType),
    rows::text("TOAL", "TOT", VwPropertyOriginalAlbum),
    rows::text("TOFN", "TOF", VwPropertyOriginalFilename),
    rows::text("TOLY", "TOL", VwPropertyOriginalLyricist),
    rows::text("TOPE", "TOA", VwPropertyOriginalArtist),
    rows::text("TORY", "TOR", VwPropertyOriginalYear),
    rows::text("TOWN", "", VwPropertyFileOwner),
    rows::text("TPE1", "TP1", VwPropertyLeadPerformer),
    rows::text("TPE2", "TP2", VwPropertyBand),
    rows::text("TPE3", "TP3", VwPropertyConductor),
    rows::text("TPE4", "TP4", VwPropertyRemixedBy),
    rows::text("TPOS", "TPA", VwPropertyPartOfSet),
    rows::text("TPRO", "", VwPropertyProducedNotice),
    rows::text("TPUB", "TPB", VwPropertyPublisher),
    rows::text("TRCK", "TRK", VwPropertyTrackNumber),
    rows::text("TRDA", "TRD", VwPropertyRecordingDates),
    rows::text("TRSN", "", VwPropertyRadioStationName),
    rows::text("TRSO", "", VwPropertyRadioStationOwner),
    rows::text("TSIZ", "TSI", VwPropertySize),
    rows::text("TSRC", "TRC", VwPropertyIsrc),
    rows::text("TSOA", "", VwPropertyAlbumSortOrder),
    rows::text("TSOP", "", VwPropertyPerformerSortOrder),
    rows::text("TSOT", "", VwPropertyTitleSortOrder),
    rows::text("TSSE", "TSS", VwPropertyEncoderSettings),
    rows::text("TSST", "", VwPropertySetSubtitle),
    rows::text("TYER", "TYE", VwPropertyYear),
    // ID3v2.4's recording and original release times have the year's homes.
    rows::text("TDRC", "", VwPropertyYear),
    rows::text("TDOR", "", VwPropertyOriginalYear),
    // URL links.
    rows::url("WCOM", "WCM", VwPropertyCommercialUrl),
    rows::url("WCOP", "WCP", VwPropertyCopyrightUrl),
    rows::url("WOAF", "WAF", VwPropertyAudioFileUrl),
    rows::url("WOAR", "WAR", VwPropertyArtistUrl),
    rows::url("WOAS", "WAS", VwPropertyAudioSourceUrl),
    rows::url("WORS", "", VwPropertyRadioStationUrl),
    rows::url("WPAY", "", VwPropertyPaymentUrl),
    rows::url("WPUB", "WPB", VwPropertyPublisherUrl),
    // User-defined, comment, lyrics, people list, terms of use.
    rows::special("TXXX", "TXX", VwPropertyUserDefinedBase, Render::UserDefined),
    rows::special("WXXX", "WXX", VwPropertyUserDefinedBase, Render::UserLink),
    rows::special("IPLS", "IPL", 0, Render::PeopleList),
    rows::laid("COMM", "COM", VwPropertyComment, layouts::kComment),
    rows::laid("USLT", "ULT", VwPropertyUnsyncedLyrics, layouts::kComment),
    rows::laid("USER", "", VwPropertyTermsOfUse, layouts::kTerms),
    rows::laid("SYLT", "SLT", VwPropertySyncedLyrics, layouts::kSynced),
    // Identification, attachment, commerce.
    rows::laid("UFID", "UFI", VwPropertyUniqueFileId, layouts::kUniqueId),
    rows::laid("AENC", "CRA", VwPropertyAudioEncryption, layouts::kAudioEncryption),
    rows::laid("APIC", "", VwPropertyAttachedPicture, layouts::kPicture),
    rows::laid("GEOB", "GEO", VwPropertyEncapsulatedObject, layouts::kObject),
    rows::laid("PCNT", "CNT", VwPropertyPlayCounter, layouts::kCounter),
    rows::laid("POPM", "POP", VwPropertyPopularimeter, layouts::kPopularimeter),
    rows::laid("LINK", "LNK", VwPropertyLinkedInformation, layouts::kLink),
    rows::laid("POSS", "", VwPropertyPositionSync, layouts::kPositionSync),
    rows::laid("OWNE", "", VwPropertyOwnership, layouts::kOwnership),
    rows::laid("COMR", "", VwPropertyCommercial, layouts::kCommercial),
    rows::laid("ENCR", "", VwPropertyEncryptionRegistration, layouts::kRegistration),
    rows::laid("GRID", "", VwPropertyGroupRegistration, layouts::kRegistration),
    rows::laid("PRIV", "", VwPropertyPrivate, layouts::kPrivate),
    // Audio adjustment, timing, buffers.
    rows::laid("ETCO", "ETC", VwPropertyEventTimingCodes, layouts::kEventTiming),
    rows::laid("MLLT", "MLL", VwPropertyMpegLookupTable, layouts::kLookupTable),
    rows::laid("RVA2", "", VwPropertyRelativeVolume24, layouts::kVolume24),
    rows::laid("EQU2", "", VwPropertyEqualisation24, layouts::kEqualisation24),
    rows::laid("RVRB", "REV", VwPropertyReverb, layouts::kReverb),
    rows::laid("RBUF", "BUF", VwPropertyRecommendedBufferSize, layouts::kBuffer),
    {rows::idOf("SEEK"), 0, VwPropertySeek, Render::Layout, layoutOf(layouts::kSeek), true},
    rows::laid("ASPI", "", VwPropertyAudioSeekPointIndex, layouts::kSeekIndex),
    rows::laid("EQUA", "EQU", VwPropertyEqualisation, layouts::kEqualisation),
    rows::laid("RVAD", "", VwPropertyRelativeVolume, layouts::kVolume),
};
// clang-format on

constexpr size_t kKindCount = sizeof kKinds / sizeof kKinds[0];

constexpr bool everyLayoutValid() {
    for (const Kind& k : kKinds) {
        bool sawEncoding = false;
        if (k.render == Render::Layout && (k.layout.count == 0 || !validSteps(k.layout.steps, k.layout.count, false, sawEncoding)))
            return false;
        if (k.render != Render::Layout && k.layout.count != 0) return false;
    }
    return true;
}
static_assert(everyLayoutValid(), "every layout is well formed");

// The kind a frame id names (either spelling), or null for an id the filter
// passes over. `alias` tells which spelling matched.
const Kind* findKind(uint32_t id, bool* alias);

}  // namespace id3
