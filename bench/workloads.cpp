/*
 * Builds the benchmark's inputs, either generated from fixed seeds or read from a directory, and
 * works out which bytes of each file a tag reader has to read. For generated files TagWriter notes
 * a span per frame while it collects them, and finishFile adds audio and trailer and turns the
 * notes into the file's final spans. Files read from disk go through measureTags alone, which
 * counts their tags whole. The on-disk workloads keep these figures but drop the bytes and carry
 * paths. Generated content depends on the order of the random draws, so a draw added or moved
 * changes what follows it.
 */
#include "workloads.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "tag_builder.h"

namespace bench {

namespace {

// splitmix64: tiny, fast and the same on every platform.
struct Random {
    uint64_t state;
    explicit Random(uint64_t seed) : state(seed) {}
    uint64_t next() {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // n must not be 0. The remainder favours small results very slightly, which does not matter
    // for test data.
    uint32_t below(uint32_t n) { return uint32_t(next() % n); }
    // Both ends are included: between(1, 14) is 1 + below(14).
    uint32_t between(uint32_t lo, uint32_t hi) { return lo + below(hi - lo + 1); }
    bool chance(uint32_t percent) { return below(100) < percent; }
    // Whole draws fill eight bytes at a time and one more draw covers the rest, so 11 bytes take
    // two draws. That last draw is made even when nothing is left, so 8 bytes take two as well.
    void fill(uint8_t* out, size_t n) {
        for (; n >= 8; out += 8, n -= 8) {
            uint64_t v = next();
            std::memcpy(out, &v, 8);
        }
        for (uint64_t v = next(); n; --n, v >>= 8) *out++ = uint8_t(v);
    }
};

void append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }
void append(Bytes& out, const char* text) { out.insert(out.end(), text, text + std::strlen(text)); }

// Frames, tags, text and audio are written by the tag builder the tests use.
using tagbuilder::encode;
using tagbuilder::Encoding;
using tagbuilder::Latin1;
using tagbuilder::Utf16;
using tagbuilder::Utf8;

bool fitsLatin1(const std::u32string& s) {
    return std::all_of(s.begin(), s.end(), [](char32_t c) { return c <= 0xFF; });
}

// phrase picks from this table and the two below with the literal counts 40, 8 and 6, so a change
// in a table's length has to be repeated there.
const char* const kWords[] = {
    "love",  "night",  "blue",   "river",  "dance", "heart",    "summer", "electric", "dream",  "fire",
    "city",  "light",  "stone",  "golden", "road",  "midnight", "rain",   "silver",   "shadow", "ocean",
    "the",   "of",     "and",    "my",     "in",    "your",     "wild",   "young",    "lost",   "home",
    "angel", "broken", "season", "song",   "north", "waltz",    "part",   "live",     "remix",  "version",
};
const char32_t* const kAccented[] = {U"café", U"über", U"niño", U"señor", U"Mädchen", U"crème", U"façade", U"Ørsted"};
const char32_t* const kWide[] = {U"Москва", U"東京", U"夜の歌", U"Ελλάδα", U"서울", U"🎵"};

// Turns each char into one code point, which is right for ASCII only; the callers here pass
// nothing else.
std::u32string widen(const char* s) { return std::u32string(s, s + std::strlen(s)); }

// A title-like phrase of a few words; wide characters only when the
// encoding can carry them.
std::u32string phrase(Random& rng, uint32_t minWords, uint32_t maxWords, bool wideOk) {
    std::u32string out;
    for (uint32_t n = rng.between(minWords, maxWords), i = 0; i < n; ++i) {
        if (i) out += U' ';
        // Of 100 draws, 0 to 5 give an accented word and 6 to 9 a wide one; without wideOk those
        // four fall through to the plain words. The accented words all fit Latin-1, so wideOk
        // false guarantees text that does.
        uint32_t pick = rng.below(100);
        if (pick < 6)
            out += kAccented[rng.below(8)];
        else if (pick < 10 && wideOk)
            out += kWide[rng.below(6)];
        else
            out += widen(kWords[rng.below(40)]);
        // Capitalises the first word only, and only an ASCII letter: "love" becomes "Love", while
        // "über" stays as it is.
        if (i == 0 && !out.empty() && out[0] >= U'a' && out[0] <= U'z') out[0] -= 32;
    }
    return out;
}

std::u32string digits(uint32_t value) { return widen(std::to_string(value).c_str()); }

// Sorts runs of bytes and joins those that touch or overlap.
std::vector<Span> joined(std::vector<Span> spans) {
    // With the spans in order of offset, each one can only touch or overlap the last span written,
    // so a single pass is enough. {0, 10}, {10, 20} and {50, 5} become {0, 30} and {50, 5}.
    std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.offset < b.offset; });
    std::vector<Span> out;
    for (const Span& s : spans) {
        if (s.length == 0) continue;
        if (!out.empty() && uint64_t(out.back().offset) + out.back().length >= s.offset) {
            // The larger end wins because a span may lie inside the one before: {0, 100} followed
            // by {10, 5} must stay 100 long. The sums are 64-bit so that offset plus length cannot
            // wrap.
            uint64_t end = std::max<uint64_t>(uint64_t(out.back().offset) + out.back().length, uint64_t(s.offset) + s.length);
            out.back().length = uint32_t(end - out.back().offset);
        } else {
            out.push_back(s);
        }
    }
    return out;
}

class TagWriter {
public:
    explicit TagWriter(int version) : version_(version) {}

    // reach: how far into the body the frame's layout reads (see
    // BenchFile::needed); the whole body unless the caller knows better.
    void frame(const char* id, const Bytes& body, size_t reach = SIZE_MAX) {
        // Must come before the append, while frames_ still ends where this frame begins. The first
        // 10 is the tag header, the second the frame header: a first frame with a 20-byte body
        // gives {10, 30}, and the next one starts at 40. This holds for versions 3 and 4, the ones
        // used here, whose frame headers are 10 bytes long.
        needed_.push_back({uint32_t(10 + frames_.size()), uint32_t(10 + std::min(reach, body.size()))});
        append(frames_, tagbuilder::frame(id, body).serialise(version_));
        ++count_;
    }

    // Header, frames, then zero padding. needed gets the runs of the tag a
    // reader needs, from its first byte.
    Bytes finish(uint32_t padding, std::vector<Span>& needed) const {
        // Replaces whatever the caller's vector held. The spans are neither sorted nor cut to the
        // file yet; finishFile does both.
        needed = needed_;
        needed.push_back({0, 10});
        // Where padding begins a reader reads what would be a frame header,
        // finds a 0 byte and ends the frames; with less than a header's
        // worth of padding its look runs on past the tag (kept within the
        // file by the caller).
        if (padding) needed.push_back({uint32_t(10 + frames_.size()), 10});
        return tagbuilder::tag(version_, tagbuilder::raw(frames_), tagbuilder::padding(padding));
    }

    int version() const { return version_; }
    int frames() const { return count_; }

private:
    int version_;
    int count_ = 0;
    Bytes frames_;
    std::vector<Span> needed_;  // from the first byte of the tag
};

// The encoding a tagger of this version would pick for this text.
Encoding pickEncoding(Random& rng, int version, const std::u32string& text) {
    // One draw decides. In version 4, text that fits Latin-1 gets it for 0 to 44, UTF-8 for 45 to
    // 74 and UTF-16 above; text that does not fit gets UTF-8 for all of 0 to 74. Version 3 has no
    // UTF-8, so what is not Latin-1 becomes UTF-16.
    uint32_t pick = rng.below(100);
    if (version == 4) {
        if (pick < 45 && fitsLatin1(text)) return Latin1;
        return pick < 75 ? Utf8 : Utf16;
    }
    return pick < 60 && fitsLatin1(text) ? Latin1 : Utf16;
}

void textFrame(TagWriter& tag, Random& rng, const char* id, const std::u32string& value) {
    Encoding enc = pickEncoding(rng, tag.version(), value);
    // An ID3v2 text frame starts with one byte that names the encoding of the rest.
    Bytes body{enc};
    append(body, encode(enc, value, rng.chance(30)));  // some taggers terminate, most do not
    tag.frame(id, body);
}

std::u32string textValue(Random& rng, const char* id, int version) {
    const std::string frame = id;
    if (frame == "TRCK") return digits(rng.between(1, 14)) + U"/" + digits(rng.between(10, 16));
    if (frame == "TPOS") return digits(rng.between(1, 2)) + U"/2";
    if (frame == "TYER" || frame == "TDRC" || frame == "TORY")
        return version == 4 && frame == "TDRC" ? digits(rng.between(1960, 2023)) + U"-0" + digits(rng.between(1, 9))
                                               : digits(rng.between(1960, 2023));
    if (frame == "TBPM") return digits(rng.between(60, 180));
    if (frame == "TLEN") return digits(rng.between(90000, 420000));
    if (frame == "TCON") {
        const char* const genres[] = {"Rock", "Pop", "Jazz", "Electronic", "(17)", "Classical", "Hip-Hop", "Folk"};
        return widen(genres[rng.below(8)]);
    }
    if (frame == "TLAN") return U"eng";
    if (frame == "TKEY") return U"Am";
    if (frame == "TMED") return U"CD";
    if (frame == "TSRC") return U"USRC1" + digits(rng.between(1000000, 9999999));
    if (frame == "TSSE" || frame == "TENC") return U"LAME 3.100 -V 2";
    if (frame == "TCOP") return U"℗ " + digits(rng.between(1970, 2023)) + U" " + phrase(rng, 1, 3, true) + U" Records";
    return phrase(rng, 1, 6, true);
}

// The order matters: LibraryGenerator::next keeps the first three in front, and makeFrameSeries
// repeats the first ten.
const char* const kTextIds[] = {
    "TIT2", "TPE1", "TALB", "TRCK", "TCON", "TYER", "TPOS", "TCOM", "TPE2", "TENC", "TSSE", "TCOP", "TPUB", "TBPM",
    "TKEY", "TLAN", "TLEN", "TMED", "TOPE", "TIT1", "TIT3", "TSRC", "TSOP", "TSOA", "TOAL", "TEXT", "TPE3", "TOFN",
};
constexpr int kTextIdCount = sizeof kTextIds / sizeof kTextIds[0];

void commentFrame(TagWriter& tag, Random& rng) {
    // The text is made before the encoding is picked, because the encoding must be able to carry
    // it.
    std::u32string text = phrase(rng, 4, 30, true);
    Encoding enc = pickEncoding(rng, tag.version(), text);
    Bytes body{enc};
    append(body, "eng");
    // The description shares the encoding picked for the text, which may be Latin-1, so it is made
    // without wide characters. It is terminated because the text follows it directly.
    append(body, encode(enc, rng.chance(60) ? U"" : phrase(rng, 1, 2, false), true));
    append(body, encode(enc, text, false));
    tag.frame("COMM", body);
}

void userTextFrame(TagWriter& tag, Random& rng) {
    const char32_t* const names[] = {U"replaygain_track_gain", U"replaygain_album_peak", U"MusicBrainz Album Id",
                                     U"CATALOGNUMBER", U"BARCODE", U"Acoustid Id"};
    std::u32string value;
    // Draws from 17 characters, the hex digits and the dash. All are ASCII, as are the names
    // above, so whichever encoding is picked can carry both.
    for (uint32_t n = rng.between(6, 36), i = 0; i < n; ++i) value += char32_t("0123456789abcdef-"[rng.below(17)]);
    Encoding enc = pickEncoding(rng, tag.version(), value);
    Bytes body{enc};
    append(body, encode(enc, names[rng.below(6)], true));
    append(body, encode(enc, value, false));
    tag.frame("TXXX", body);
}

void userLinkFrame(TagWriter& tag, Random& rng) {
    Bytes body{0};
    append(body, encode(Latin1, U"", true));
    // In a WXXX frame the encoding byte covers the description only; the link itself is Latin-1 in
    // any case and runs to the end of the frame.
    append(body, encode(Latin1, U"https://example.org/artist/" + digits(rng.between(1, 999999)), false));
    tag.frame("WXXX", body);
}

void pictureFrame(TagWriter& tag, Random& rng, uint32_t pictureBytes) {
    Bytes body{0};
    append(body, "image/jpeg");
    body.push_back(0);
    body.push_back(3);  // front cover
    append(body, encode(Latin1, rng.chance(50) ? U"" : U"Cover", true));
    // Everything before the picture data: 13 bytes of encoding, MIME type with its terminator and
    // picture type, then the description. It is also the reach handed to frame, so the span leaves
    // the picture's own bytes out.
    size_t at = body.size();
    body.resize(at + pictureBytes);
    rng.fill(body.data() + at, pictureBytes);
    const uint8_t jpegStart[] = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0};
    // Overwrites the first 11 random bytes with the start of a JPEG file; the minimum keeps the
    // copy inside a picture shorter than that.
    std::memcpy(body.data() + at, jpegStart, std::min<size_t>(sizeof jpegStart, pictureBytes));
    tag.frame("APIC", body, at);  // the layout ends with the description
}

Bytes id3v1(Random& rng) {
    auto latin1 = [](const std::u32string& text) {
        const Bytes stored = encode(Latin1, text, false);
        return std::string(stored.begin(), stored.end());
    };
    tagbuilder::V1Fields fields;
    fields.title = latin1(phrase(rng, 1, 4, false));
    fields.artist = latin1(phrase(rng, 1, 3, false));
    fields.album = latin1(phrase(rng, 1, 4, false));
    fields.year = latin1(digits(rng.between(1960, 2023)));
    fields.comment = latin1(phrase(rng, 1, 4, false));
    fields.track = uint8_t(rng.between(1, 14));  // ID3v1.1
    fields.genre = uint8_t(rng.below(80));
    return tagbuilder::v1(fields);
}

// Adds plain lengths, so the spans must already have been through joined, or shared bytes would
// count twice.
void countNeeded(BenchFile& f) {
    f.neededBytes = 0;
    for (const Span& s : f.needed) f.neededBytes += s.length;
}

// One generated file: its tag, the runs of it that its output needs, audio,
// and a trailer or none.
BenchFile finishFile(std::string name, const TagWriter& writer, uint32_t padding, const Bytes& audioBytes,
                     const Bytes& trailer) {
    BenchFile f;
    f.name = std::move(name);
    std::vector<Span> needed;
    // The tag stands at the start of the file, so spans counted from the tag's first byte are file
    // offsets as well.
    f.bytes = writer.finish(padding, needed);
    const uint32_t tagEnd = uint32_t(f.bytes.size());
    append(f.bytes, audioBytes);
    append(f.bytes, trailer);
    // Sets v2Bytes, trailerBytes and the large frame figures. It also writes a rougher needed and
    // clears layoutKnown, so it has to run before both are set below.
    measureTags(f);
    const uint32_t size = uint32_t(f.bytes.size());
    needed.push_back({tagEnd, std::min<uint32_t>(10, size - tagEnd)});  // where a further tag would begin
    needed.push_back(size >= 128 ? Span{size - 128, 128} : Span{0, size});  // where a trailer would be
    // Cuts each span at the end of the file. In a file of 1000 bytes {995, 10} keeps 5, and a span
    // that starts beyond the end gets length 0, which joined drops.
    for (Span& s : needed) s.length = std::min<uint32_t>(s.length, size - std::min(size, s.offset));
    f.needed = joined(std::move(needed));
    f.layoutKnown = true;
    countNeeded(f);
    return f;
}

// Starts from zero, so it can be repeated, but it has to run after the last file is added.
void sumBytes(Workload& w) {
    w.tagBytes = w.neededBytes = 0;
    for (const auto& f : w.files) {
        w.tagBytes += f.tagBytes();
        w.neededBytes += f.neededBytes;
    }
}

// The frames of the first tag whose bodies need a host block, walked as a
// reader walks them: up to padding, a short header or the end of the tag.
void largeFramesOf(BenchFile& f) {
    const Bytes& b = f.bytes;
    if (b.size() < 10 || std::memcmp(b.data(), "ID3", 3) != 0) return;
    const int version = b[3];
    if (version < 2 || version > 4) return;
    const uint8_t* h = b.data();
    // The tag size is synchsafe, four bytes of seven bits each: 00 00 02 01 is 2 * 128 + 1 = 257,
    // so the tag ends at 267 with its header. The file's own length caps this, which keeps the
    // walk below inside the bytes.
    const uint64_t tagEnd = std::min<uint64_t>(b.size(), 10 + ((uint32_t(h[6] & 0x7F) << 21) |
                                                               (uint32_t(h[7] & 0x7F) << 14) |
                                                               (uint32_t(h[8] & 0x7F) << 7) | uint32_t(h[9] & 0x7F)));
    const uint64_t headerLength = version == 2 ? 6 : 10;
    for (uint64_t pos = 10; pos + headerLength <= tagEnd && b[pos] != 0;) {
        const uint8_t* fh = b.data() + pos;
        // Version 2 has a three-byte size after a three-byte id, version 3 a plain 32-bit size and
        // version 4 a synchsafe one. The bytes 00 00 02 01 mean 513 in version 3 and 257 in
        // version 4.
        uint64_t body = version == 2 ? (uint32_t(fh[3]) << 16) | (uint32_t(fh[4]) << 8) | fh[5]
                        : version == 3 ? (uint32_t(fh[4]) << 24) | (uint32_t(fh[5]) << 16) | (uint32_t(fh[6]) << 8) | fh[7]
                                       : (uint32_t(fh[4] & 0x7F) << 21) | (uint32_t(fh[5] & 0x7F) << 14) |
                                             (uint32_t(fh[6] & 0x7F) << 7) | uint32_t(fh[7] & 0x7F);
        // A body of 16384 bytes counts, one of 16383 does not. The counters are added to and not
        // reset, so f has to arrive with them at zero.
        if (body > 16383) {
            f.largeFrames++;
            f.largeFrameBytes += body;
        }
        // pos is 64-bit, so a huge size carries it past tagEnd and ends the loop instead of
        // wrapping round.
        pos += headerLength + body;
    }
}

}  // namespace

WorkloadSizes WorkloadSizes::smoke() {
    WorkloadSizes s;
    s.libraryFiles = 20;
    // The 0 in this list and the next gives each series its baseline case.
    s.frameCounts = {0, 10, 100, 1000};
    s.pictureSizes = {0, 16u << 10, 64u << 10, 1u << 20};
    return s;
}

// Shortens exact multiples only: 65536 is "64K" and 1048576 is "1M", but 1572864 is "1536K" and
// 1000 stays "1000".
std::string sizeLabel(uint64_t bytes) {
    if (bytes >= (1u << 20) && bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + "M";
    if (bytes >= 1024 && bytes % 1024 == 0) return std::to_string(bytes >> 10) + "K";
    return std::to_string(bytes);
}

void measureTags(BenchFile& f) {
    const Bytes& file = f.bytes;
    uint64_t pos = 0;
    const uint64_t size = file.size();
    while (pos + 10 <= size && std::memcmp(file.data() + pos, "ID3", 3) == 0) {
        const uint8_t* h = file.data() + pos;
        uint64_t body = (uint32_t(h[6] & 0x7F) << 21) | (uint32_t(h[7] & 0x7F) << 14) | (uint32_t(h[8] & 0x7F) << 7) |
                        uint32_t(h[9] & 0x7F);
        // In version 4 this flag announces a 10-byte footer, which the size in the header does not
        // include.
        uint64_t footer = (h[3] == 4 && (h[5] & 0x10)) ? 10 : 0;
        // Grows by at least 10 each round, so the loop ends. A size that claims too much takes pos
        // past the end of the file, hence the minimum below.
        pos += 10 + body + footer;
    }
    f.v2Bytes = uint32_t(std::min(pos, size));
    largeFramesOf(f);
    const bool trailer = size >= 128 && std::memcmp(file.data() + size - 128, "TAG", 3) == 0;
    // The trailer has to lie wholly behind the tags. In a file of 1000 bytes with 900 of tags it
    // would start at 872, inside a tag, so "TAG" found there does not count.
    f.trailerBytes = trailer && size - 128 >= f.v2Bytes ? 128 : 0;
    f.needed.clear();
    const uint32_t length = uint32_t(size);
    // Without the frame layout the tags are taken as needed in full, pictures included;
    // layoutKnown false records that.
    if (f.v2Bytes) f.needed.push_back({0, f.v2Bytes});
    f.needed.push_back({f.v2Bytes, std::min<uint32_t>(10, length - f.v2Bytes)});  // where a further tag would begin
    if (length >= 128)
        f.needed.push_back({length - 128, 128});  // where a trailer would be
    else
        f.needed.push_back({0, length});
    f.needed = joined(std::move(f.needed));
    f.layoutKnown = false;
    countNeeded(f);
}

LibraryGenerator::LibraryGenerator(uint32_t pictureBytes) : state_(0x1D3C0FFEEull), pictureBytes_(pictureBytes) {}

BenchFile LibraryGenerator::next() {
    // Works on a copy of the stored state, which is written back at the end, so each call
    // continues where the last one stopped.
    Random rng(state_);
    TagWriter tag(rng.chance(50) ? 3 : 4);
    // 10 to 25 distinct text frames, title, artist and album always first.
    int ids[kTextIdCount];
    for (int k = 0; k < kTextIdCount; ++k) ids[k] = k;
    // Shuffles places 3 and up: below(k - 2) gives 0 to k - 3, so the partner lies between 3 and
    // k. Swapping within one array keeps the ids distinct, and at most 25 of the 28 are used.
    for (int k = kTextIdCount - 1; k > 3; --k) std::swap(ids[k], ids[3 + rng.below(uint32_t(k - 2))]);
    for (int n = int(rng.between(10, 25)), k = 0; k < n; ++k) {
        const char* id = kTextIds[ids[k]];
        // Version 2.4 replaced TYER with TDRC. The swap comes before textValue, which gives a TDRC
        // in version 4 a month as well as the year.
        if (tag.version() == 4 && std::strcmp(id, "TYER") == 0) id = "TDRC";
        textFrame(tag, rng, id, textValue(rng, id, tag.version()));
    }
    for (uint32_t n = rng.between(1, 2), k = 0; k < n; ++k) commentFrame(tag, rng);
    for (uint32_t n = rng.between(1, 3), k = 0; k < n; ++k) userTextFrame(tag, rng);
    if (rng.chance(30)) userLinkFrame(tag, rng);
    // Drawn even when pictureBytes_ replaces it, so from the same state a file's draws stay the
    // same up to the filling of the picture.
    const uint32_t pictureBytes = rng.between(20u << 10, 300u << 10);
    pictureFrame(tag, rng, pictureBytes_ ? pictureBytes_ : pictureBytes);
    const uint32_t padding = rng.between(0, 4096);
    BenchFile f =
        finishFile("library-" + std::to_string(index_++), tag, padding, tagbuilder::audioFrames(8), id3v1(rng));
    state_ = rng.state;
    return f;
}

Workload makeLibrary(int files) {
    Workload w;
    w.name = "library";
    // A new generator starts from the same seed, so a smaller library is the beginning of a larger
    // one.
    LibraryGenerator generator;
    for (int i = 0; i < files; ++i) w.files.push_back(generator.next());
    sumBytes(w);
    w.describe = std::to_string(files) +
                 " generated files: ID3v2.3/2.4, 10-25 text frames in Latin-1/UTF-16/UTF-8, COMM, TXXX, WXXX, "
                 "APIC 20-300 KB, ID3v1.1";
    return w;
}

Workload makeFrameSeries(uint64_t frames) {
    Workload w;
    w.name = "frames/" + std::to_string(frames);
    w.scale = frames;
    w.baseline = frames == 0;
    // One block of ten frames, repeated: every case does the same work per
    // frame, so the series shows how the cost scales and nothing else.
    Random rng(0xF4A3E5ull);
    std::u32string texts[10];
    for (auto& t : texts) t = phrase(rng, 2, 4, true);
    TagWriter tag(3);
    for (uint64_t k = 0; k < frames; ++k) {
        // textFrame draws its encoding and terminator from pick alone, so frame 13 repeats frame 3
        // in full. rng is left untouched by the loop, and the trailer is therefore the same for
        // any number of frames.
        Random pick(k % 10);  // the same encoding for the same place in the block
        textFrame(tag, pick, kTextIds[k % 10], texts[k % 10]);
    }
    w.files.push_back(finishFile(w.name, tag, 0, tagbuilder::audioFrames(4), id3v1(rng)));
    sumBytes(w);
    w.describe = "one ID3v2.3 tag of " + std::to_string(frames) +
                 " text frames (a block of ten in Latin-1/UTF-16, repeated), ID3v1";
    return w;
}

Workload makePictureSeries(uint64_t pictureBytes) {
    Workload w;
    w.name = "pictures/" + sizeLabel(pictureBytes);
    w.scale = pictureBytes;
    w.baseline = pictureBytes == 0;
    Random rng(0xA91Cull);
    TagWriter tag(3);
    textFrame(tag, rng, "TIT2", phrase(rng, 2, 4, false));
    textFrame(tag, rng, "TPE1", phrase(rng, 1, 2, false));
    // Size 0 leaves the APIC frame out altogether. The two text frames are drawn before it, so
    // they are the same for each size.
    if (pictureBytes) pictureFrame(tag, rng, uint32_t(pictureBytes));
    w.files.push_back(finishFile(w.name, tag, 1024, tagbuilder::audioFrames(4), id3v1(rng)));
    sumBytes(w);
    w.describe = pictureBytes ? "one ID3v2.3 tag: TIT2, TPE1, APIC of " + sizeLabel(pictureBytes) + ", ID3v1"
                              : "one ID3v2.3 tag: TIT2, TPE1, no picture, ID3v1";
    return w;
}

Workload loadCorpus(const std::string& dir, bool& found) {
    namespace fs = std::filesystem;
    Workload w;
    w.name = "corpus";
    std::error_code ec;
    // Lets the caller tell a missing directory from an empty one; both give a workload without
    // files.
    found = fs::is_directory(dir, ec);
    if (!found) return w;
    std::vector<fs::path> paths;
    // The error_code forms do not throw: an error ends the search, and the files found up to then
    // are still used.
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->is_regular_file(ec) && it->path().filename() != "README.md") paths.push_back(it->path());
    // The file system promises no order, so sorting keeps the order of files stable between runs.
    std::sort(paths.begin(), paths.end());
    for (const auto& p : paths) {
        std::ifstream in(p, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "bench: %s: cannot be read, left out\n", p.c_str());
            continue;
        }
        BenchFile f;
        f.name = fs::relative(p, dir, ec).string();
        f.path = p.string();
        f.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        measureTags(f);
        w.files.push_back(std::move(f));
    }
    sumBytes(w);
    w.describe = std::to_string(w.files.size()) + " files of " + dir;
    return w;
}

Workload corpusOnDisk(const Workload& corpus) {
    Workload w = corpus;
    w.name = corpus.name + "-disk";
    w.onDisk = true;
    // Assigning an empty vector lets go of the memory. Spans, sizes and totals were measured from
    // the bytes earlier and stay valid.
    for (BenchFile& f : w.files) f.bytes = Bytes{};
    w.describe = "the corpus's " + std::to_string(w.files.size()) + " files where they lie, each opened by its path";
    return w;
}

namespace {

// Whether the file at path holds exactly these bytes.
bool holds(const std::string& path, const Bytes& bytes) {
    // Opened at the end so that tellg gives the size; a missing file or a different length is
    // settled without reading the content.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in || uint64_t(in.tellg()) != bytes.size()) return false;
    in.seekg(0);
    Bytes there(bytes.size());
    return bool(in.read(reinterpret_cast<char*>(there.data()), std::streamsize(there.size()))) && there == bytes;
}

// Writes bytes to path through a file beside it, renamed into place once
// complete, so that a half-written file never stands under the real name.
bool writeFile(const std::string& path, const Bytes& bytes, std::string& error) {
    // Lies in the same directory, so the rename stays within one file system and replaces the old
    // file in one step.
    const std::string temporary = path + ".part";
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = temporary + ": cannot be created: " + std::strerror(errno);
        return false;
    }
    // write may take fewer bytes than offered, so the loop goes on from done. An interrupted call
    // is repeated.
    for (size_t done = 0; done < bytes.size();) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // The message is built before close and unlink, which may change errno. A write of 0
            // bytes sets no errno and is reported as a full disk, which also keeps the loop from
            // spinning.
            error = temporary + ": cannot be written: " + std::strerror(n < 0 ? errno : ENOSPC);
            ::close(fd);
            ::unlink(temporary.c_str());
            return false;
        }
        done += size_t(n);
    }
    // close can report a write error that came late, so the file is put in place only after it
    // succeeds.
    if (::close(fd) != 0) {
        error = temporary + ": cannot be written: " + std::strerror(errno);
        ::unlink(temporary.c_str());
        return false;
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        error = path + ": cannot be put in place: " + std::strerror(errno);
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace

bool writeTree(const std::string& dir, int files, uint32_t pictureBytes, uint64_t& bytes, std::string& error) {
    LibraryGenerator generator(pictureBytes);
    bytes = 0;
    for (int i = 0; i < files; ++i) {
        const BenchFile f = generator.next();
        char sub[16];
        // A hundred files to a folder: number 250 goes into /002.
        std::snprintf(sub, sizeof sub, "/%03d", i / 100);
        const std::string folder = dir + sub;
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        if (ec) {
            error = folder + ": cannot be made: " + ec.message();
            return false;
        }
        const std::string path = folder + "/" + f.name + ".mp3";
        // A file that already holds the right bytes is left alone, so a repeated call writes only
        // what is absent or different. After a failure the files written so far remain.
        if (!holds(path, f.bytes) && !writeFile(path, f.bytes, error)) return false;
        bytes += f.bytes.size();
    }
    return true;
}

bool writeToDirectory(const Workload& from, const std::string& dir, Workload& onDisk, std::string& error) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        error = dir + ": cannot be made: " + ec.message();
        return false;
    }
    // Whatever the caller passed in is discarded. If a later file fails, onDisk holds only those
    // handled before it.
    onDisk = Workload{};
    onDisk.name = from.name + "-disk";
    onDisk.onDisk = true;
    for (const BenchFile& f : from.files) {
        BenchFile d = f;
        d.bytes = Bytes{};
        d.path = dir + "/" + f.name + ".mp3";
        if (!holds(d.path, f.bytes) && !writeFile(d.path, f.bytes, error)) return false;
        onDisk.files.push_back(std::move(d));
    }
    // The files on disk have the same content, so the totals are taken over and not measured
    // again.
    onDisk.tagBytes = from.tagBytes;
    onDisk.neededBytes = from.neededBytes;
    onDisk.describe = "the " + from.name + "'s " + std::to_string(from.files.size()) + " files under " + dir +
                      ", each opened by its path (page cache warm)";
    return true;
}

}  // namespace bench
