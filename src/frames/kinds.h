// Every frame kind the filter renders, one row each: its ID3v2.3/2.4 id (0
// for an ID3v2.2 frame with a layout of its own), its ID3v2.2 spelling (if
// any), how its property is numbered, and the layout of field kinds its body
// is rendered with, and whether it goes out named by its id. The dispatch
// index and the number of every spelling are derived from this table, and
// id3dump's display table is keyed by its ids; adding a kind or a spelling is
// one row here (plus, for a new number, one line of VW_PROPERTIES in the host
// header, whose numbers are frozen: hosts store them), and a kind of a new
// shape a row and a layout.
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
    bool namedById = false;  // its property's name is the frame's id (a frame with no number of its own)
};

namespace layouts {

using namespace fields;

// Text information (genres, lengths and role and name pairs included): every
// value of the frame, joined.
constexpr Step kTextValues[] = {textValues()};
constexpr Step kText[] = {encoding(), bracket(kTextValues)};
// A URL link: the link, single-byte; a 0 byte ends it.
constexpr Step kUrl[] = {values()};

// Comments and unsynchronised lyrics: language (not sent), description, text.
constexpr Step kCommentText[] = {text(), space(), textLines()};
constexpr Step kComment[] = {encoding(), skipTo(4), bracket(kCommentText)};
// Terms of use: language (not sent), then the text to the end.
constexpr Step kTermsText[] = {textRestLines()};
constexpr Step kTerms[] = {encoding(), skipTo(4), bracket(kTermsText)};
// Synchronised lyrics: language, time stamp format and content type (not
// sent), the content descriptor, then the syllables.
constexpr Step kSyncedText[] = {text(), space(), syllables()};
constexpr Step kSynced[] = {encoding(), skipTo(6), bracket(kSyncedText)};

// User-defined text and links: the description as the property's name, then
// the values (a link single-byte, whatever the encoding says).
constexpr Step kDescription[] = {text()};
constexpr Step kUserName[] = {bracket(kDescription)};
constexpr Step kUserText[] = {encoding(), name(kUserName), bracket(kTextValues)};
constexpr Step kUserLink[] = {encoding(), name(kUserName), values()};
// Frames with no number of their own, named by their id: text and links as
// their families have them; chapters with their element id, start and end
// times and offsets (4 bytes each), then the text of their embedded frames
// (a title); a table of contents with its element id, flags, the ids of its
// entries and the text of its embedded frames.
constexpr Step kFrameName[] = {frameName()};
constexpr Step kNamedText[] = {name(kFrameName), encoding(), bracket(kTextValues)};
constexpr Step kNamedLink[] = {name(kFrameName), values()};
constexpr Step kChapter[] = {name(kFrameName), term(),  space(), fixed(4), space(), fixed(4), space(),
                             fixed(4),         space(), fixed(4), embeddedText()};
constexpr Step kTableOfContents[] = {name(kFrameName), term(), space(), fixed(1), space(), childIds(), embeddedText()};
// The people list: pairs of involvement and person.
constexpr Step kPeople[] = {pairedStrings()};
constexpr Step kPeopleList[] = {encoding(), bracket(kPeople)};

// Identification, attachment and commerce. Bulky payloads (pictures,
// objects, logos, private data) are never sent.
// A unique file identifier: owner, identifier.
constexpr Step kUniqueId[] = {term(), space(), rest()};
// Audio encryption: owner, preview start and length.
constexpr Step kAudioEncryption[] = {term(), space(), fixed(2), space(), fixed(2)};
// A picture: MIME type, picture type, description.
constexpr Step kPictureText[] = {text()};
constexpr Step kPicture[] = {encoding(), term(), space(), fixed(1), space(), bracket(kPictureText)};
// ID3v2.2's picture: a 3-byte image format where later versions have the MIME type.
constexpr Step kPicture22[] = {encoding(), fixed(3), space(), fixed(1), space(), bracket(kPictureText)};
// An object: MIME type, filename, description.
constexpr Step kObjectText[] = {text(), space(), text()};
constexpr Step kObject[] = {encoding(), term(), space(), bracket(kObjectText)};
constexpr Step kCounter[] = {rest()};
// A popularimeter: e-mail, rating, counter.
constexpr Step kPopularimeter[] = {term(), space(), fixed(1), space(), rest()};
// Linked information: frame id, URL, ID data.
constexpr Step kLink[] = {linkedFrameId(), space(), term(), space(), rest()};
// Position synchronisation: time stamp format, position.
constexpr Step kPositionSync[] = {fixed(1), space(), rest()};
// Ownership: price, date of purchase, seller.
constexpr Step kOwnershipText[] = {textRest()};
constexpr Step kOwnership[] = {encoding(), term(), space(), fixed(8), space(), bracket(kOwnershipText)};
// Commercial: price, valid until, contact URL, received as, seller,
// description, logo MIME type.
constexpr Step kCommercialText[] = {text(), space(), text(), space()};
constexpr Step kCommercial[] = {encoding(), term(), space(), fixed(8), space(), term(), space(),
                                fixed(1),   space(), bracket(kCommercialText), term()};
// Encryption and group registration: owner, symbol.
constexpr Step kRegistration[] = {term(), space(), fixed(1)};
// Private data: the owner.
constexpr Step kPrivate[] = {term()};

// Audio adjustment, timing and buffers: stored numbers, grouped by spaces.
// Event timing: the time stamp format passed over, then each byte.
constexpr Step kEventTiming[] = {skipTo(1), spacedRest()};
// MPEG lookup table: frames, bytes and milliseconds between references, deviations.
constexpr Step kLookupTable[] = {fixed(2), space(), fixed(3), space(), fixed(3), space(), rest()};
// Relative volume (ID3v2.4): identification, then per channel its type, the
// adjustment (2 bytes), the bits of the peak and the peak.
constexpr Step kVolume24Channel[] = {byteAt(0), space(), byteAt(1), byteAt(2), space(),
                                     byteAt(3), space(), byteAt(4), space()};
constexpr Step kVolume24[] = {term(), group(5, kVolume24Channel)};
// Equalisation (ID3v2.4): interpolation, identification, then frequency and
// adjustment (2 bytes each) per point.
constexpr Step kEqualisation24Point[] = {byteAt(0), byteAt(1), space(), byteAt(2), byteAt(3), space()};
constexpr Step kEqualisation24[] = {fixed(1), space(), term(), space(), group(4, kEqualisation24Point)};
// Reverb: left and right (2 bytes each), then eight single bytes.
constexpr Step kReverb[] = {fixed(2), space(), fixed(2), space(), fixed(1), space(), fixed(1),
                            space(),  fixed(1), space(), fixed(1), space(), fixed(1), space(),
                            fixed(1), space(), fixed(1), space(), fixed(1)};
// Recommended buffer size: buffer size, embedded info flag, offset to next tag.
constexpr Step kBuffer[] = {fixed(3), space(), fixed(1), space(), fixed(4)};
constexpr Step kSeek[] = {rest()};
// Seek point index: start, length, points, bits per point, then each fraction byte.
constexpr Step kSeekIndex[] = {fixed(4), space(), fixed(4), space(), fixed(2), space(), fixed(1), space(), spacedRest()};
// Equalisation: adjustment bits, then per band the increment bit, the
// frequency and the adjustment.
constexpr Step kEqualisationBand[] = {highBitAt(0), space(), lowBitsAt(0), space(), byteAt(1), space()};
constexpr Step kEqualisation[] = {fixed(1), space(), group(2, kEqualisationBand)};
// Relative volume: increment and bits, then each value (2 bytes).
constexpr Step kVolumeChannel[] = {byteAt(0), byteAt(1), space()};
constexpr Step kVolume[] = {fixed(1), space(), fixed(1), space(), group(2, kVolumeChannel)};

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
template <size_t A, size_t B, size_t N>
constexpr Kind namedById(const char (&id)[A], const char (&alias)[B], const Step (&steps)[N]) {
    Kind k = byPlace(id, alias, steps);
    k.namedById = true;
    return k;
}
template <size_t A, size_t B>
constexpr Kind named(const char (&id)[A], const char (&alias)[B]) {
    return namedById(id, alias, layouts::kNamedText);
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
    rows::namedById("CHAP", "", layouts::kChapter),
    rows::namedById("CTOC", "", layouts::kTableOfContents),
};
// clang-format on

constexpr size_t kKindCount = sizeof kKinds / sizeof kKinds[0];

// Every layout is well formed, only a kind numbered by place names its
// property, and a kind says it goes out named by its id exactly when its
// layout sends the id.
constexpr bool hasStep(const Step* steps, size_t count, Field field) {
    for (size_t i = 0; i < count; ++i)
        if (steps[i].field == field || (steps[i].inner && hasStep(steps[i].inner, steps[i].innerCount, field)))
            return true;
    return false;
}
constexpr bool validKind(const Kind& k) {
    bool sawEncoding = false;
    return k.layout.count != 0 && validSteps(k.layout.steps, k.layout.count, false, false, sawEncoding) &&
           hasStep(k.layout.steps, k.layout.count, Field::Name) == (k.numbering == Numbering::ByPlace) &&
           hasStep(k.layout.steps, k.layout.count, Field::FrameName) == k.namedById;
}
constexpr bool everyLayoutValid() {
    for (const Kind& k : kKinds)
        if (!validKind(k)) return false;
    return true;
}
static_assert(everyLayoutValid(), "every layout is well formed");

// Text and link frames whose id has no row, named by their id.
constexpr Kind kUnlistedText = rows::namedById("", "", layouts::kNamedText);
constexpr Kind kUnlistedLink = rows::namedById("", "", layouts::kNamedLink);
static_assert(validKind(kUnlistedText) && validKind(kUnlistedLink), "the unlisted kinds are well formed");

// The kind a frame id names (either spelling), or null for an id with no
// row. `alias` tells which spelling matched.
const Kind* findKind(uint32_t id, bool* alias);
// The kind of a plausible id with no row: a text frame ("T..."), a link
// ("W..."), or null for an id the filter passes over.
const Kind* unlistedKind(uint32_t id);

}  // namespace id3
