// Every frame kind the filter renders, one row each: its ID3v2.3/2.4 id (0
// for an ID3v2.2 frame with a layout of its own), its ID3v2.2 spelling (if
// any), how its property is numbered, and the layout of field kinds its body
// is rendered with. The dispatch index, the number of every spelling and what
// id3dump shows of a kind are all derived from this table; adding a kind or a
// spelling is one row here (plus, for a new number, one line of VW_PROPERTIES
// in the host header, whose numbers are frozen: hosts store them), and a
// kind of a new shape a row and a layout.
//
// What must agree: a row's property is a VW_PROPERTIES number; no id or
// spelling is listed twice (checked where the index is built); every layout
// is well formed and names its property exactly when the kind is numbered by
// place (validKind, checked below); a layout's fields follow the frame's
// body from its first byte. Nothing here changes the host header's record
// offsets: hosts keep the 36-byte position record between sessions and
// reach into the instance record by offset, so those stay as they are.
#pragma once

#include "frames/frame_format.h"
#include "frames/layout.h"
#include "host/host_calls.h"

namespace id3 {

// How a kind's property is numbered.
enum class Numbering : uint8_t {
    Fixed,    // the kind's own number; the tag id is the frame's place
    ByPlace,  // 500 + the frame's place, as tag id and number alike (user-defined frames)
    None,     // no property: the layout's characters go out loose (the people list)
};

struct Kind {
    uint32_t id;     // the ID3v2.3/2.4 id
    uint32_t alias;  // the ID3v2.2 id, 0 for none
    uint32_t property;  // Fixed: the number; ByPlace: the base the place is added to
    Numbering numbering;
    Layout layout;
    bool workBufferOnly;  // the body is held in workBuffer at most; what does not fit is passed over
};

namespace layouts {

using namespace fields;

// Text information: every value of the frame, joined.
constexpr Step kTextValues[] = {textValues("text")};
constexpr Step kText[] = {encoding(), bracket(kTextValues)};
// Text information that a reader shows its own way: genre references, a
// length in milliseconds, role and name pairs.
constexpr Step kGenreValues[] = {textValues("genre", Show::Genre)};
constexpr Step kGenre[] = {encoding(), bracket(kGenreValues)};
constexpr Step kLengthValues[] = {textValues("length", Show::Milliseconds)};
constexpr Step kLength[] = {encoding(), bracket(kLengthValues)};
constexpr Step kCreditValues[] = {textValues("people", Show::People)};
constexpr Step kCredits[] = {encoding(), bracket(kCreditValues)};
// A URL link: the link, single-byte; a 0 byte ends it.
constexpr Step kUrl[] = {values("URL")};

// Comments and unsynchronised lyrics: language (not sent), description, text.
constexpr Step kCommentText[] = {text("description", Show::Caption), space(), textLines("text")};
constexpr Step kComment[] = {encoding(), skipTo(4, "language"), bracket(kCommentText)};
// Terms of use: language (not sent), then the text to the end.
constexpr Step kTermsText[] = {textRestLines("text")};
constexpr Step kTerms[] = {encoding(), skipTo(4, "language"), bracket(kTermsText)};
// Synchronised lyrics: language, time stamp format and content type (not
// sent), the content descriptor, then the syllables.
constexpr Step kSyncedText[] = {text("content descriptor"), space(), syllables()};
constexpr Step kSynced[] = {encoding(), skipTo(6, "language and formats"), bracket(kSyncedText)};

// User-defined text and links: the description as the property's name, then
// the values (a link single-byte, whatever the encoding says).
constexpr Step kDescription[] = {text("description")};
constexpr Step kUserName[] = {bracket(kDescription)};
constexpr Step kUserValues[] = {textValues("value")};
constexpr Step kUserText[] = {encoding(), name(kUserName), bracket(kUserValues)};
constexpr Step kUserLink[] = {encoding(), name(kUserName), values("URL")};
// Frames with no number of their own, named by their id: text and links as
// their families have them; chapters with their element id, times and
// offsets (stored numbers), then the text of their embedded frames (a title);
// a table of contents with its flags and the ids of its entries.
constexpr Step kFrameName[] = {frameName()};
constexpr Step kNamedText[] = {name(kFrameName), encoding(), bracket(kTextValues)};
constexpr Step kNamedLink[] = {name(kFrameName), values("URL")};
constexpr Step kChapter[] = {name(kFrameName), term("element id"), space(), fixed(4, "start time", Show::Milliseconds),
                             space(), fixed(4, "end time", Show::Milliseconds), space(), fixed(4, "start offset"), space(),
                             fixed(4, "end offset"), embeddedText()};
constexpr Step kTableOfContents[] = {name(kFrameName), term("element id"), space(), fixed(1, "flags"), space(),
                                     childIds(), embeddedText()};
// The people list: pairs of involvement and person.
constexpr Step kPeople[] = {pairedStrings("involvement and person")};
constexpr Step kPeopleList[] = {encoding(), bracket(kPeople)};

// Identification, attachment and commerce. Bulky payloads (pictures,
// objects, logos, private data) are never sent.
constexpr Step kUniqueId[] = {term("owner"), space(), rest("identifier", Show::Printable)};
constexpr Step kAudioEncryption[] = {term("owner", Show::Words), space(), fixed(2, "preview start", Show::Integer), space(),
                                     fixed(2, "preview length", Show::Integer)};
constexpr Step kPictureText[] = {text("description")};
constexpr Step kPicture[] = {encoding(), term("MIME type"), space(), fixed(1, "picture type", Show::PictureType), space(),
                             bracket(kPictureText)};
// ID3v2.2's picture: a 3-byte image format where later versions have the MIME type.
constexpr Step kPicture22[] = {encoding(), fixed(3, "image format", Show::Text), space(),
                               fixed(1, "picture type", Show::PictureType),
                               space(), bracket(kPictureText)};
constexpr Step kObjectText[] = {text("filename"), space(), text("description")};
constexpr Step kObject[] = {encoding(), term("MIME type"), space(), bracket(kObjectText)};
constexpr Step kCounter[] = {rest("counter", Show::Integer)};
constexpr Step kPopularimeter[] = {term("e-mail", Show::Words), space(), fixed(1, "rating", Show::Integer), space(),
                                   rest("counter", Show::Integer)};
constexpr Step kLink[] = {linkedFrameId(), space(), term("URL"), space(), rest("ID data", Show::Text)};
constexpr Step kPositionSync[] = {fixed(1, "time stamp format"), space(), rest("position", Show::Integer)};
constexpr Step kOwnershipText[] = {textRest("seller")};
constexpr Step kOwnership[] = {encoding(), term("price"), space(), fixed(8, "date", Show::Text), space(),
                               bracket(kOwnershipText)};
constexpr Step kCommercialText[] = {text("seller"), space(), text("description"), space()};
constexpr Step kCommercial[] = {encoding(), term("price"), space(), fixed(8, "valid until", Show::Text), space(),
                                term("contact URL"), space(), fixed(1, "received as"), space(),
                                bracket(kCommercialText), term("logo MIME type")};
constexpr Step kRegistration[] = {term("owner", Show::Words), space(), fixed(1, "symbol")};
constexpr Step kPrivate[] = {term("owner")};

// Audio adjustment, timing and buffers: stored numbers, grouped by spaces.
constexpr Step kEventTiming[] = {skipTo(1, "time stamp format"), spacedRest("events")};
constexpr Step kLookupTable[] = {fixed(2, "frames between references", Show::Integer), space(),
                                 fixed(3, "bytes between references", Show::Integer), space(),
                                 fixed(3, "milliseconds between references", Show::Integer), space(),
                                 rest("deviations", Show::Bytes)};
constexpr Step kVolume24Channel[] = {byteAt(0, "channel"), space(),          byteAt(1, "adjustment", Show::Decibels),
                                     byteAt(2, "adjustment", Show::Decibels), space(), byteAt(3, "peak bits"),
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
constexpr Step kBuffer[] = {fixed(3, "buffer size", Show::Integer), space(), fixed(1, "embedded info"), space(),
                            fixed(4, "offset to next tag", Show::Integer)};
constexpr Step kSeek[] = {rest("offset", Show::Integer)};
constexpr Step kSeekIndex[] = {fixed(4, "start", Show::Integer), space(), fixed(4, "length", Show::Integer), space(),
                               fixed(2, "points", Show::Integer), space(), fixed(1, "bits per point", Show::Integer),
                               space(), spacedRest("fractions")};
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
    return frameId(s);
}

template <size_t A, size_t B, size_t N>
constexpr Kind laid(const char (&id)[A], const char (&alias)[B], uint32_t property, const Step (&steps)[N]) {
    return {idOf(id), idOf(alias), property, Numbering::Fixed, layoutOf(steps), false};
}
template <size_t A, size_t B, size_t N>
constexpr Kind byPlace(const char (&id)[A], const char (&alias)[B], const Step (&steps)[N]) {
    return {idOf(id), idOf(alias), VwPropertyUserDefinedBase, Numbering::ByPlace, layoutOf(steps), false};
}
template <size_t A, size_t B>
constexpr Kind text(const char (&id)[A], const char (&alias)[B], uint32_t property) {
    return laid(id, alias, property, layouts::kText);
}
template <size_t A, size_t B>
constexpr Kind named(const char (&id)[A], const char (&alias)[B]) {
    return byPlace(id, alias, layouts::kNamedText);
}
template <size_t A, size_t B>
constexpr Kind url(const char (&id)[A], const char (&alias)[B], uint32_t property) {
    return laid(id, alias, property, layouts::kUrl);
}

}  // namespace rows

// clang-format off
constexpr Kind kKinds[] = {
    // Text information.
    rows::text("TALB", "TAL", VwPropertyAlbumTitle),
    rows::text("TBPM", "TBP", VwPropertyBeatsPerMinute),
    rows::text("TCOM", "TCM", VwPropertyComposer),
    rows::laid("TCON", "TCO", VwPropertyContentType, layouts::kGenre),
    rows::text("TCOP", "TCR", VwPropertyCopyright),
    rows::text("TDAT", "TDA", VwPropertyDate),
    rows::text("TDLY", "TDY", VwPropertyPlaylistDelay),
    rows::text("TENC", "TEN", VwPropertyEncodedBy),
    rows::text("TEXT", "TXT", VwPropertyLyricist),
    rows::text("TFLT", "TFT", VwPropertyFileType),
    rows::text("TIME", "TIM", VwPropertyTime),
    rows::laid("TIPL", "", VwPropertyInvolvedPeople, layouts::kCredits),
    rows::text("TIT1", "TT1", VwPropertyContentGroup),
    rows::text("TIT2", "TT2", VwPropertyTitle),
    rows::text("TIT3", "TT3", VwPropertySubtitle),
    rows::text("TKEY", "TKE", VwPropertyInitialKey),
    rows::text("TLAN", "TLA", VwPropertyLanguages),
    rows::laid("TLEN", "TLE", VwPropertyLength, layouts::kLength),
    rows::laid("TMCL", "", VwPropertyMusicianCredits, layouts::kCredits),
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
    rows::text("TSOA", "TSA", VwPropertyAlbumSortOrder),  // the ID3v2.2 spellings iTunes writes
    rows::text("TSOP", "TSP", VwPropertyPerformerSortOrder),
    rows::text("TSOT", "TST", VwPropertyTitleSortOrder),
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
    rows::byPlace("TXXX", "TXX", layouts::kUserText),
    rows::byPlace("WXXX", "WXX", layouts::kUserLink),
    {rows::idOf("IPLS"), rows::idOf("IPL"), 0, Numbering::None, layoutOf(layouts::kPeopleList), false},  // no property
    rows::laid("COMM", "COM", VwPropertyComment, layouts::kComment),
    rows::laid("USLT", "ULT", VwPropertyUnsyncedLyrics, layouts::kComment),
    rows::laid("USER", "", VwPropertyTermsOfUse, layouts::kTerms),
    rows::laid("SYLT", "SLT", VwPropertySyncedLyrics, layouts::kSynced),
    // Identification, attachment, commerce.
    rows::laid("UFID", "UFI", VwPropertyUniqueFileId, layouts::kUniqueId),
    rows::laid("AENC", "CRA", VwPropertyAudioEncryption, layouts::kAudioEncryption),
    rows::laid("APIC", "", VwPropertyAttachedPicture, layouts::kPicture),
    rows::laid("", "PIC", VwPropertyAttachedPicture, layouts::kPicture22),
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
    {rows::idOf("SEEK"), 0, VwPropertySeek, Numbering::Fixed, layoutOf(layouts::kSeek), true},
    rows::laid("ASPI", "", VwPropertyAudioSeekPointIndex, layouts::kSeekIndex),
    rows::laid("EQUA", "EQU", VwPropertyEqualisation, layouts::kEqualisation),
    rows::laid("RVAD", "RVA", VwPropertyRelativeVolume, layouts::kVolume),
    // Frames with no number of their own, named: those whose id does not
    // say their family, and the ID3v2.2 spellings of four-letter ids.
    rows::named("TCMP", "TCP"),
    rows::named("TSO2", "TS2"),
    rows::named("TSOC", "TSC"),
    rows::named("GRP1", "GP1"),
    rows::named("MVNM", "MVN"),
    rows::named("MVIN", "MVI"),
    rows::byPlace("CHAP", "", layouts::kChapter),
    rows::byPlace("CTOC", "", layouts::kTableOfContents),
};
// clang-format on

constexpr size_t kKindCount = sizeof kKinds / sizeof kKinds[0];

// Every layout is well formed, and only a kind numbered by place names its property.
constexpr bool hasName(const Layout& layout) {
    for (size_t i = 0; i < layout.count; ++i)
        if (layout.steps[i].field == Field::Name) return true;
    return false;
}
constexpr bool validKind(const Kind& k) {
    bool sawEncoding = false;
    return k.layout.count != 0 && validSteps(k.layout.steps, k.layout.count, false, false, sawEncoding) &&
           hasName(k.layout) == (k.numbering == Numbering::ByPlace);
}
constexpr bool everyLayoutValid() {
    for (const Kind& k : kKinds)
        if (!validKind(k)) return false;
    return true;
}
static_assert(everyLayoutValid(), "every layout is well formed");

// Text and link frames whose id has no row, named by their id.
constexpr Kind kUnlistedText = rows::byPlace("", "", layouts::kNamedText);
constexpr Kind kUnlistedLink = rows::byPlace("", "", layouts::kNamedLink);
static_assert(validKind(kUnlistedText) && validKind(kUnlistedLink), "the unlisted kinds are well formed");

// The kind a frame id names (either spelling), or null for an id with no
// row. `alias` tells which spelling matched.
const Kind* findKind(uint32_t id, bool* alias);
// The kind of a plausible id with no row: a text frame ("T..."), a link
// ("W..."), or null for an id the filter passes over.
const Kind* unlistedKind(uint32_t id);

}  // namespace id3
