#include "keys.h"

#include "end_tags.h"

#include <strings.h>

#include <cmath>

#include "escape.h"
#include "frames/kinds.h"
#include "names.h"
#include "plan.h"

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

// The values of one frame, apart: the filter joins them with " / ".
std::vector<std::u32string> valuesOf(const std::u32string& text) {
    std::vector<std::u32string> values;
    size_t start = 0;
    for (;;) {
        const size_t at = text.find(U" / ", start);
        values.push_back(text.substr(start, at == std::u32string::npos ? std::u32string::npos : at - start));
        if (at == std::u32string::npos) break;
        start = at + 3;
    }
    return values;
}

std::vector<ShownField> fieldsOf(const FieldPlan* plan, const std::u32string& value) {
    std::vector<ShownField> fields, kept;
    if (plan && splitFields(*plan, value, fields))
        for (ShownField& f : fields)
            if (f.kind != ShownField::Separator) kept.push_back(std::move(f));
    return kept;
}

const FieldPlan* planOfProperty(const Property& p) {
    if (p.hasName) return namedFramePlan(utf8Of(p.name));
    const PropertyInfo* info = findProperty(p.number);
    return info ? info->plan : nullptr;
}

// The text a key takes from a property: for a comment or lyrics, the text
// after the description (a comment only with an empty one, as players
// read it), for a MusicBrainz identifier the identifier, else the value.
bool keyText(const Property& p, const TagScan& scan, const std::string& key, std::u32string& text) {
    if (p.fromTrailer(scan) || (key != "comment" && key != "lyrics" && p.number != kUniqueFileId)) {
        text = p.value;
        return true;
    }
    std::vector<ShownField> fields = fieldsOf(planOfProperty(p), p.value);
    if (fields.size() < 2) return false;
    if (key == "comment" && !fields[0].text.empty()) return false;
    text = fields.back().kind == ShownField::Text ? fields.back().text : std::u32string();
    return true;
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

}  // namespace

const char* commonKeyOf(const Property& p) {
    if (p.hasName) {
        const std::string name = utf8Of(p.name);
        if (const char* key = frameKey(name)) return key;
        return nameKey(name);
    }
    // MusicBrainz's recording id is the identifier of the owner of its name.
    if (p.number == kUniqueFileId) return nameKey(utf8Of(p.value.substr(0, p.value.find(U' '))));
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
    for (const FrameKey& row : kFrameKeys) add(row.key);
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
    std::string dayMonth, time;
    long pictureSource = -1;
    for (const Property& p : record.properties) {
        const std::vector<ShownField> fields = fieldsOf(planOfProperty(p), p.value);
        // The pictures of the first tag that has any, as for a key.
        if (p.number == VwPropertyAttachedPicture && !p.fromTrailer(scan) && fields.size() == 3 &&
            fields[1].kind == ShownField::Number && (common.pictures.empty() || p.source == pictureSource)) {
            pictureSource = p.source;
            const char* name = pictureTypeName(static_cast<unsigned>(fields[1].number));
            common.pictures.push_back(Picture{name ? name : std::to_string(fields[1].number), utf8Of(fields[0].text),
                                              utf8Of(fields[2].text)});
        }
        if (p.hasName && p.name == U"CHAP" && fields.size() >= 5)
            common.chapters.push_back(Chapter{utf8Of(fields[0].text), seconds(fields[1]), seconds(fields[2]),
                                              fields.size() > 5 ? utf8Of(fields.back().text) : std::string()});
        if (!p.fromTrailer(scan) && p.number == VwPropertyDate && dayMonth.empty()) dayMonth = utf8Of(p.value);
        if (!p.fromTrailer(scan) && p.number == VwPropertyTime && time.empty()) time = utf8Of(p.value);

        // An APE item's key names its common key; its value is the text.
        const bool ape = scan.fromApe(p.source);
        const char* key = ape ? apeKey(utf8Of(p.name)) : commonKeyOf(p);
        std::u32string text = p.value;
        if (!key || (!ape && !keyText(p, scan, key, text))) continue;
        std::vector<std::u32string> values = valuesOf(text);
        std::vector<std::string> shown;
        if (std::string(key) == "genre") {
            shown = genresOf(values);
        } else {
            for (const std::u32string& v : values)
                if (!v.empty()) shown.push_back(utf8Of(v));
        }
        if (shown.empty()) continue;
        size_t i = 0;
        while (i < found.size() && found[i].key != key) ++i;
        if (i == found.size()) {
            found.push_back(CommonKey{key, shown});
            sourceOf.push_back(p.source);
        } else if (scan.fromApe(sourceOf[i]) && !ape && !p.fromTrailer(scan)) {
            // An ID3v2 tag at the end goes before an APE tag read before it.
            found[i].values = shown;
            sourceOf[i] = p.source;
        } else if (sourceOf[i] == p.source && !p.fromTrailer(scan)) {
            // Frames of one key in one tag add up; a later tag only fills gaps.
            found[i].values.insert(found[i].values.end(), shown.begin(), shown.end());
        }
    }
    for (const std::string& name : commonKeyNames())
        for (size_t i = 0; i < found.size(); ++i)
            if (found[i].key == name) {
                if (name == "date" && sourceOf[i] != static_cast<long>(scan.v2.size()) && found[i].values.size() == 1)
                    found[i].values[0] = withDayAndTime(found[i].values[0], dayMonth, time);
                common.keys.push_back(found[i]);
            }
    return common;
}

}  // namespace id3dump
