#include "names.h"

#include <iterator>

namespace id3dump {

namespace {

// The ID3v1 genres: 0 to 79 of the original list, 80 to 191 as Winamp
// extended it.
constexpr const char* kGenres[] = {
    "Blues", "Classic Rock", "Country", "Dance", "Disco", "Funk", "Grunge", "Hip-Hop", "Jazz", "Metal",
    "New Age", "Oldies", "Other", "Pop", "R&B", "Rap", "Reggae", "Rock", "Techno", "Industrial",
    "Alternative", "Ska", "Death Metal", "Pranks", "Soundtrack", "Euro-Techno", "Ambient", "Trip-Hop", "Vocal",
    "Jazz+Funk", "Fusion", "Trance", "Classical", "Instrumental", "Acid", "House", "Game", "Sound Clip",
    "Gospel", "Noise", "Alternative Rock", "Bass", "Soul", "Punk", "Space", "Meditative", "Instrumental Pop",
    "Instrumental Rock", "Ethnic", "Gothic", "Darkwave", "Techno-Industrial", "Electronic", "Pop-Folk",
    "Eurodance", "Dream", "Southern Rock", "Comedy", "Cult", "Gangsta", "Top 40", "Christian Rap", "Pop/Funk",
    "Jungle", "Native American", "Cabaret", "New Wave", "Psychedelic", "Rave", "Showtunes", "Trailer", "Lo-Fi",
    "Tribal", "Acid Punk", "Acid Jazz", "Polka", "Retro", "Musical", "Rock & Roll", "Hard Rock",
    // 80: Winamp's additions
    "Folk", "Folk-Rock", "National Folk", "Swing", "Fast Fusion", "Bebop", "Latin", "Revival", "Celtic",
    "Bluegrass", "Avantgarde", "Gothic Rock", "Progressive Rock", "Psychedelic Rock", "Symphonic Rock",
    "Slow Rock", "Big Band", "Chorus", "Easy Listening", "Acoustic", "Humour", "Speech", "Chanson", "Opera",
    "Chamber Music", "Sonata", "Symphony", "Booty Bass", "Primus", "Porn Groove", "Satire", "Slow Jam", "Club",
    "Tango", "Samba", "Folklore", "Ballad", "Power Ballad", "Rhythmic Soul", "Freestyle", "Duet", "Punk Rock",
    "Drum Solo", "A Cappella", "Euro-House", "Dance Hall", "Goa", "Drum & Bass", "Club-House", "Hardcore",
    "Terror", "Indie", "BritPop", "Afro-Punk", "Polsk Punk", "Beat", "Christian Gangsta Rap", "Heavy Metal",
    "Black Metal", "Crossover", "Contemporary Christian", "Christian Rock", "Merengue", "Salsa",
    "Thrash Metal", "Anime", "JPop", "Synthpop",
    // 148: the later Winamp additions
    "Abstract", "Art Rock", "Baroque", "Bhangra", "Big Beat", "Breakbeat", "Chillout", "Downtempo", "Dub",
    "EBM", "Eclectic", "Electro", "Electroclash", "Emo", "Experimental", "Garage", "Global", "IDM", "Illbient",
    "Industro-Goth", "Jam Band", "Krautrock", "Leftfield", "Lounge", "Math Rock", "New Romantic", "Nu-Breakz",
    "Post-Punk", "Post-Rock", "Psytrance", "Shoegaze", "Space Rock", "Trop Rock", "World Music", "Neoclassical",
    "Audiobook", "Audio Theatre", "Neue Deutsche Welle", "Podcast", "Indie Rock", "G-Funk", "Dubstep",
    "Garage Rock", "Psybient",
};
static_assert(std::size(kGenres) == GenreCount, "genres 0 to 191");

constexpr const char* kPictureTypes[] = {
    "Other",
    "32x32 file icon",
    "Other file icon",
    "Cover (front)",
    "Cover (back)",
    "Leaflet page",
    "Media",
    "Lead artist",
    "Artist",
    "Conductor",
    "Band",
    "Composer",
    "Lyricist",
    "Recording location",
    "During recording",
    "During performance",
    "Video screen capture",
    "A bright coloured fish",
    "Illustration",
    "Band logotype",
    "Publisher logotype",
};
static_assert(std::size(kPictureTypes) == PictureTypeCount, "picture types 0 to 20");

struct ByteFieldRow {
    uint32_t property;
    unsigned field;
    ByteField shown;
};

// The stored numbers that are integers (counters, sizes, offsets, times and
// the rating); flags, formats, symbols, volume and equaliser data stay hex.
constexpr ByteFieldRow kByteFields[] = {
    {77, 1, {ByteReading::Decimal, 2}},      // AENC preview start
    {77, 2, {ByteReading::Decimal, 2}},      // ... and length, in frames
    {78, 1, {ByteReading::PictureType, 1}},  // APIC picture type
    {79, 0, {ByteReading::Decimal, 4}},      // ASPI indexed data start
    {79, 1, {ByteReading::Decimal, 4}},      // ... length
    {79, 2, {ByteReading::Decimal, 2}},      // ... number of index points
    {79, 3, {ByteReading::Decimal, 1}},      // ... bits per index point
    {91, 0, {ByteReading::Decimal, 2}},      // MLLT frames between references
    {91, 1, {ByteReading::Decimal, 3}},      // ... bytes between references
    {91, 2, {ByteReading::Decimal, 3}},      // ... milliseconds between references
    {94, 0, {ByteReading::Decimal, 0}},      // PCNT play count
    {95, 1, {ByteReading::Decimal, 1}},      // POPM rating
    {95, 2, {ByteReading::Decimal, 0}},      // ... play count
    {96, 1, {ByteReading::Decimal, 0}},      // POSS position
    {97, 0, {ByteReading::Decimal, 3}},      // RBUF buffer size
    {97, 2, {ByteReading::Decimal, 4}},      // ... offset to the next tag
    {101, 0, {ByteReading::Decimal, 0}},     // SEEK offset to the next tag
};

}  // namespace

const char* genreName(unsigned number) { return number < GenreCount ? kGenres[number] : nullptr; }

const char* pictureTypeName(unsigned type) { return type < PictureTypeCount ? kPictureTypes[type] : nullptr; }

ByteField byteField(uint32_t property, unsigned field) {
    for (const ByteFieldRow& row : kByteFields)
        if (row.property == property && row.field == field) return row.shown;
    return ByteField{};
}

}  // namespace id3dump
