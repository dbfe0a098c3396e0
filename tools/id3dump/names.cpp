/*
 * Turns genre numbers, picture type numbers and millisecond counts into text for display. Two
 * constant tables, indexed by the number itself, back the single-number lookups, which answer null
 * past the end. genresOf handles all values of a frame: it cuts the leading parenthesised
 * references off each value, has genreNames turn them into names, and adds the text that follows.
 * Nothing here keeps state between calls.
 */
#include "names.h"

#include <algorithm>

#include <cstdio>
#include <iterator>

#include "escape.h"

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
// A genre's number is its position, so an entry lost in the middle would rename all that follow.
// The count catches that, and a forgotten comma that joins two names, but not two entries swapped.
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

// Accepts ASCII digits only. genreNames relies on this when it narrows the characters to a
// std::string for std::stoul.
bool isDigit(char32_t c) { return c >= '0' && c <= '9'; }

}  // namespace

const char* genreName(unsigned number) { return number < GenreCount ? kGenres[number] : nullptr; }

const char* pictureTypeName(unsigned type) { return type < PictureTypeCount ? kPictureTypes[type] : nullptr; }

// Walks the value once: a space is skipped, a "(" is tried as a reference, and any other run up to
// a space or "(" is tried as a bare number. "(52)(53)" gives "Electronic" and "Pop-Folk"; "17 mix
// 52" gives only "Rock", as the word ends the row of numbers.
std::vector<std::string> genreNames(const std::u32string& value) {
    std::vector<std::string> names;
    auto add = [&names](unsigned long number) {
        // The bound is tested before the cast, so a larger number cannot wrap round into the list.
        if (const char* name = number < 1000 ? genreName(static_cast<unsigned>(number)) : nullptr)
            names.push_back(name);
    };
    bool afterNumber = true;  // a bare number counts at the start and after another number
    size_t i = 0;
    const size_t n = value.size();
    while (i < n) {
        const char32_t c = value[i];
        if (c == ' ') {
            ++i;
            continue;
        }
        if (c == '(') {
            if (i + 1 < n && value[i + 1] == '(') {  // "((" stands for a "(" of the text
                afterNumber = false;
                i += 2;
                continue;
            }
            // Looks at most five characters ahead for the ")". "(1234)" still finds it, but its
            // four digits fail the size test below. Without a ")" in reach, inner stays empty and
            // is no reference either.
            size_t close = i + 1;
            while (close < n && close - i <= 4 && value[close] != ')') ++close;
            const std::u32string inner = close < n && value[close] == ')' ? value.substr(i + 1, close - i - 1)
                                                                          : std::u32string();
            bool numeric = !inner.empty() && inner.size() <= 3;
            for (char32_t d : inner) numeric = numeric && isDigit(d);
            if (numeric) {
                add(std::stoul(std::string(inner.begin(), inner.end())));
            } else if (inner == U"RX") {
                names.push_back("Remix");
            } else if (inner == U"CR") {
                names.push_back("Cover");
            } else {
                afterNumber = false;
                // Only the "(" is skipped, not the whole parenthesis, so a reference inside is
                // still found: "(see (17))" gives "Rock".
                ++i;
                continue;
            }
            afterNumber = true;
            i = close + 1;
            continue;
        }
        size_t end = i;
        bool digits = true;
        for (; end < n && value[end] != ' ' && value[end] != '('; ++end)
            if (!isDigit(value[end])) digits = false;
        // Three digits at most cannot overflow std::stoul, and a year such as "1999" counts as
        // text. A number beyond the list adds no name but does not end the row: "200 17" still
        // gives "Rock".
        if (digits && afterNumber && end - i <= 3) {
            add(std::stoul(std::string(value.begin() + static_cast<long>(i), value.begin() + static_cast<long>(end))));
        } else {
            afterNumber = false;
        }
        i = end;
    }
    return names;
}

// Names are not made unique across values or references: "(17)(17)" gives "Rock" twice.
std::vector<std::string> genresOf(const std::vector<std::u32string>& values) {
    std::vector<std::string> genres;
    for (const std::u32string& value : values) {
        if (value.empty()) continue;
        // References come first, in parentheses, or the value is one bare number.
        size_t refined = 0;
        // A parenthesised text that is no number (nor RX, CR) is text.
        while (refined < value.size() && value[refined] == '(') {
            const size_t close = value.find(')', refined);
            if (close == std::u32string::npos) break;
            const std::u32string inside = value.substr(refined + 1, close - refined - 1);
            const bool reference = inside == U"RX" || inside == U"CR" ||
                                   (!inside.empty() && std::all_of(inside.begin(), inside.end(), isDigit));
            if (!reference) break;
            refined = close + 1;
        }
        bool bare = value.size() <= 3;
        for (char32_t c : value) bare = bare && isDigit(c);
        // genreNames finds references anywhere, so it gets only the leading ones; otherwise "Live
        // (17)" would yield "Rock" besides its own text.
        std::vector<std::string> named = genreNames(bare ? value : value.substr(0, refined));
        // A bare number beyond the list, such as "200", is kept as text rather than lost.
        if (bare && named.empty()) named.push_back(utf8Of(value));
        std::string rest = bare ? std::string() : utf8Of(value.substr(refined));
        // "(4)((Live)" leaves "((Live)" here, which becomes "(Live)".
        if (rest.compare(0, 2, "((") == 0) rest.erase(0, 1);  // "((" stands for a "(" of the text
        for (const std::string& name : named) genres.push_back(name);
        // The match is exact: "(17)Rock" is listed once, "(17)rock" as "Rock" and "rock".
        bool known = false;
        for (const std::string& name : named) known = known || name == rest;
        if (!rest.empty() && !known) genres.push_back(rest);
    }
    return genres;
}

// Nothing is rounded: 3723500 is 3723 seconds, so 1 hour, 62 % 60 = 2 minutes, 3 seconds and 500
// milliseconds.
std::string durationText(uint64_t milliseconds) {
    const uint64_t seconds = milliseconds / 1000, hours = seconds / 3600;
    char text[64];
    // Without hours the minutes lead and are not padded: 205000 is "3:25.000".
    if (hours)
        std::snprintf(text, sizeof text, "%llu:%02u:%02u.%03u", static_cast<unsigned long long>(hours),
                      static_cast<unsigned>(seconds / 60 % 60), static_cast<unsigned>(seconds % 60),
                      static_cast<unsigned>(milliseconds % 1000));
    else
        std::snprintf(text, sizeof text, "%u:%02u.%03u", static_cast<unsigned>(seconds / 60),
                      static_cast<unsigned>(seconds % 60), static_cast<unsigned>(milliseconds % 1000));
    return text;
}

}  // namespace id3dump
