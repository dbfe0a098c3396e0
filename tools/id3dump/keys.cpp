#include "keys.h"

#include <string.h>

#include "end_tags.h"
#include <strings.h>

#include <algorithm>

#include <cmath>

#include "escape.h"
#include "frames/kinds.h"
#include "names.h"

namespace id3dump {

namespace {

// The keys of frames, by the id of their row in the table of kinds (or, for
// text frames with no row, the id the filter names them by). The names are
// those of ffprobe and mutagen's easy interface where the two agree, in
// their style.
struct FrameKey {
    const char* frame;
    const char* key;
};
constexpr FrameKey kFrameKeys[] = {
    {"TIT2", "title"},          {"TPE1", "artist"},           {"TALB", "album"},
    {"TPE2", "album_artist"},   {"TYER", "date"},             {"TDRC", "date"},
    {"TORY", "original_date"},  {"TDOR", "original_date"},    {"TRCK", "track"},
    {"TPOS", "disc"},           {"TCON", "genre"},            {"TCOM", "composer"},
    {"COMM", "comment"},        {"USLT", "lyrics"},           {"TCMP", "compilation"},
    {"TSOT", "title_sort"},     {"TSOP", "artist_sort"},      {"TSOA", "album_sort"},
    {"TSO2", "album_artist_sort"}, {"TSOC", "composer_sort"}, {"TBPM", "bpm"},
    {"TPUB", "publisher"},      {"TCOP", "copyright"},        {"TENC", "encoded_by"},
    {"TSRC", "isrc"},           {"TIT1", "grouping"},         {"TEXT", "lyricist"},
    {"TPE3", "conductor"},      {"TLAN", "language"},         {"TMED", "media"},
    {"TMOO", "mood"},           {"TSST", "disc_subtitle"},
};

constexpr uint32_t idOf(const char* s) {
    uint32_t id = 0;
    for (size_t i = 0; s[i]; ++i) id = id << 8 | uint8_t(s[i]);
    return id;
}

constexpr bool hasRow(const char* frame) {
    for (const id3::Kind& kind : id3::kKinds)
        if (kind.id == idOf(frame)) return true;
    return false;
}

constexpr bool keysMatchRows() {
    for (const FrameKey& row : kFrameKeys)
        if (!hasRow(row.frame) && row.frame[0] != 'T') return false;
    return true;
}
static_assert(keysMatchRows(), "a keyed frame is a row of the table of kinds, or a text frame sent named");

// User-defined text frames by their usual names (any case), and the owner of
// the identifier that is MusicBrainz's recording id.
struct NameKey {
    const char* name;
    const char* key;
};
constexpr NameKey kNameKeys[] = {
    {"REPLAYGAIN_TRACK_GAIN", "replaygain_track_gain"},
    {"REPLAYGAIN_TRACK_PEAK", "replaygain_track_peak"},
    {"REPLAYGAIN_ALBUM_GAIN", "replaygain_album_gain"},
    {"REPLAYGAIN_ALBUM_PEAK", "replaygain_album_peak"},
    {"MusicBrainz Artist Id", "musicbrainz_artistid"},
    {"MusicBrainz Album Id", "musicbrainz_albumid"},
    {"MusicBrainz Album Artist Id", "musicbrainz_albumartistid"},
    {"MusicBrainz Release Group Id", "musicbrainz_releasegroupid"},
    {"MusicBrainz Release Track Id", "musicbrainz_releasetrackid"},
    {"MusicBrainz Work Id", "musicbrainz_workid"},
    {"MusicBrainz Album Type", "musicbrainz_albumtype"},
    {"MusicBrainz Album Status", "musicbrainz_albumstatus"},
    {"MusicBrainz Album Release Country", "releasecountry"},
    {"http://musicbrainz.org", "musicbrainz_trackid"},
};
constexpr uint32_t kUniqueFileId = VwPropertyUniqueFileId;

const char* frameKey(const std::string& frame) {
    for (const FrameKey& row : kFrameKeys)
        if (frame == row.frame) return row.key;
    return nullptr;
}

const char* nameKey(const std::string& name) {
    for (const NameKey& row : kNameKeys)
        if (strcasecmp(name.c_str(), row.name) == 0) return row.key;
    return nullptr;
}

std::vector<ShownField> fieldsOf(const Property& p, const TagScan& scan) {
    return shownFields(displayOf(p, scan), p.fields);
}

std::u32string textOf(const ShownField& f) {
    std::u32string out;
    for (const std::u32string& v : f.values) out += (out.empty() ? U"" : U" / ") + v;
    return out;
}

bool isComment(const char* key) { return !strcmp(key, "comment") || !strcmp(key, "lyrics"); }

// The values a key takes from a property: the trailer's value as it is; for
// a comment or lyrics the text after the description; for a MusicBrainz
// identifier the identifier; else the values of the property's one field.
std::vector<std::u32string> keyValues(const Property& p, const TagScan& scan, const char* key) {
    if (p.fromTrailer(scan)) return {p.value};
    if (isComment(key) || p.number == kUniqueFileId) {
        std::vector<ShownField> fields = fieldsOf(p, scan);
        if (fields.size() < 2) return {};
        return {textOf(fields[1])};
    }
    return p.fields.size() == 1 ? p.fields[0] : std::vector<std::u32string>{p.value};
}

// A comment's or lyrics' description; the trailer's have none.
std::u32string descriptionOf(const Property& p, const TagScan& scan) {
    if (p.fromTrailer(scan)) return U"";
    std::vector<ShownField> fields = fieldsOf(p, scan);
    return fields.empty() ? U"" : textOf(fields[0]);
}

// A number, or a number "/" a number, as stored in a track or disc: the parts.
bool positionParts(const std::string& text, std::string& number, std::string& total) {
    auto digits = [](const std::string& s) {
        return !s.empty() && s.size() <= 9 && s.find_first_not_of("0123456789") == std::string::npos;
    };
    const size_t slash = text.find('/');
    number = text.substr(0, slash);
    total = slash == std::string::npos ? std::string() : text.substr(slash + 1);
    return digits(number) && (slash == std::string::npos || digits(total));
}

// A year with a day and month ("0504") and a time ("1230") is one date as
// ID3v2.4 writes it: "2003-04-05T12:30:00".
std::string withDayAndTime(const std::string& year, const std::string& dayMonth, const std::string& time) {
    auto digits = [](const std::string& s, size_t n) {
        if (s.size() != n) return false;
        for (char c : s)
            if (c < '0' || c > '9') return false;
        return true;
    };
    if (year.empty() || !digits(dayMonth, 4)) return year;
    std::string date = year + "-" + dayMonth.substr(2, 2) + "-" + dayMonth.substr(0, 2);
    if (digits(time, 4)) date += "T" + time.substr(0, 2) + ":" + time.substr(2, 2) + ":00";
    return date;
}

double seconds(const ShownField& field) { return field.kind == ShownField::Number ? field.number / 1000.0 : 0; }
std::string textField(const ShownField& field) { return field.kind == ShownField::Text ? utf8Of(textOf(field)) : std::string(); }

}  // namespace

const char* commonKeyOf(const Property& p) {
    if (p.hasName) {
        const std::string name = utf8Of(p.name);
        if (const char* key = frameKey(name)) return key;
        return nameKey(name);
    }
    // MusicBrainz's recording id is the identifier of the owner of its name.
    if (p.number == kUniqueFileId) return nameKey(utf8Of(p.fields[0].empty() ? U"" : p.fields[0][0]));
    const PropertyInfo* info = findProperty(p.number);
    return info ? frameKey(info->frame) : nullptr;
}

const char* keyOfFrame(const std::string& frameId) { return frameKey(frameId); }

std::vector<std::string> commonKeyNames() {
    std::vector<std::string> names;
    auto add = [&names](const char* key) {
        for (const std::string& known : names)
            if (known == key) return;
        names.push_back(key);
    };
    for (const FrameKey& row : kFrameKeys) {
        add(row.key);
        if (!strcmp(row.key, "track") || !strcmp(row.key, "disc")) {
            add((std::string(row.key) + "_number").c_str());
            add((std::string(row.key) + "_total").c_str());
        }
    }
    for (const NameKey& row : kNameKeys) add(row.key);
    return names;
}

std::string keyLabel(const char* key) {
    std::string label = key;
    for (char& c : label)
        if (c == '_') c = ' ';
    return label;
}

CommonValues commonValues(const FileRecord& record, const TagScan& scan) {
    CommonValues common;
    std::vector<CommonKey> found;
    std::vector<long> sourceOf;
    std::vector<bool> described;  // a comment or lyrics taken from a frame with a description
    std::string dayMonth, time;
    long pictureSource = -1;
    for (const Property& p : record.properties) {
        const std::vector<ShownField> fields = fieldsOf(p, scan);
        // The pictures of the first tag that has any, as for a key.
        if (p.number == VwPropertyAttachedPicture && !p.fromTrailer(scan) && fields.size() == 3 &&
            fields[1].kind == ShownField::Number && (common.pictures.empty() || p.source == pictureSource)) {
            pictureSource = p.source;
            const char* name = pictureTypeName(static_cast<unsigned>(fields[1].number));
            common.pictures.push_back(Picture{name ? name : std::to_string(fields[1].number), textField(fields[0]),
                                              textField(fields[2])});
        }
        if (p.hasName && p.name == U"CHAP" && fields.size() >= 5)
            common.chapters.push_back(Chapter{textField(fields[0]), seconds(fields[1]), seconds(fields[2]),
                                              fields.size() > 5 ? textField(fields[5]) : std::string()});
        if (!p.fromTrailer(scan) && p.number == VwPropertyDate && dayMonth.empty()) dayMonth = utf8Of(p.value);
        if (!p.fromTrailer(scan) && p.number == VwPropertyTime && time.empty()) time = utf8Of(p.value);

        // An APE item's key names its common key; its values are its value's.
        const bool ape = scan.fromApe(p.source);
        const char* key = ape ? apeKey(utf8Of(p.name)) : commonKeyOf(p);
        if (!key) continue;
        const std::vector<std::u32string> values =
            !ape ? keyValues(p, scan, key) : p.fields.size() == 1 ? p.fields[0] : std::vector<std::u32string>{p.value};
        std::vector<std::string> shown;
        if (std::string(key) == "genre") {
            shown = genresOf(values);
        } else {
            for (const std::u32string& v : values)
                if (!v.empty()) shown.push_back(utf8Of(v));
        }
        if (shown.empty()) continue;
        const bool hasDescription = !ape && isComment(key) && !descriptionOf(p, scan).empty();
        size_t i = 0;
        while (i < found.size() && found[i].key != key) ++i;
        if (i == found.size()) {
            found.push_back(CommonKey{key, shown});
            sourceOf.push_back(p.source);
            described.push_back(hasDescription);
        } else if (scan.fromApe(sourceOf[i]) && !ape && !p.fromTrailer(scan)) {
            // An ID3v2 tag at the end goes before an APE tag read before it.
            found[i].values = shown;
            sourceOf[i] = p.source;
            described[i] = hasDescription;
        } else if (sourceOf[i] != p.source || p.fromTrailer(scan)) {
            // A later tag only fills gaps.
        } else if (isComment(key)) {
            // The first without a description, else the first.
            if (described[i] && !hasDescription) found[i].values = shown, described[i] = false;
        } else {
            // Frames of one key in one tag add up, an equal value once.
            for (const std::string& v : shown)
                if (std::find(found[i].values.begin(), found[i].values.end(), v) == found[i].values.end())
                    found[i].values.push_back(v);
        }
    }
    for (size_t i = 0; i < found.size(); ++i) {
        std::vector<std::string>& values = found[i].values;
        if (found[i].key != "date") continue;
        // A year and a time of one tag (TYER and TDRC) are one date: a value that begins another is the same date.
        std::vector<std::string> dates;
        for (const std::string& v : values) {
            bool within = false;
            for (const std::string& other : values) within = within || (other != v && other.compare(0, v.size(), v) == 0);
            if (!within) dates.push_back(v);
        }
        values = dates;
        if (sourceOf[i] != static_cast<long>(scan.v2.size()) && values.size() == 1)
            values[0] = withDayAndTime(values[0], dayMonth, time);
    }
    for (const std::string& name : commonKeyNames())
        for (size_t i = 0; i < found.size(); ++i) {
            if (found[i].key == name) common.keys.push_back(found[i]);
            // A track or disc that is a number, or a number of a total, also as integers.
            const bool position = found[i].key == "track" || found[i].key == "disc";
            std::string number, total;
            if (!position || found[i].values.size() != 1 || !positionParts(found[i].values[0], number, total)) continue;
            if (name == found[i].key + "_number") common.keys.push_back(CommonKey{name, {std::to_string(std::stoul(number))}, true});
            if (name == found[i].key + "_total" && !total.empty())
                common.keys.push_back(CommonKey{name, {std::to_string(std::stoul(total))}, true});
        }
    return common;
}

}  // namespace id3dump
