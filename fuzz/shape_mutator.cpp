#include "shape_mutator.h"

#include <algorithm>
#include <cstring>

#include "invariants.h"
#include "protocol_check.h"
#include "zlib_oracle.h"

namespace fuzzshapes {

namespace {

constexpr size_t WorkBuffer = 16383;  // the body bytes a refused block leaves held
constexpr size_t MaxTags = 64, MaxFrames = 512;

struct Rng {
    uint64_t state;
    explicit Rng(uint32_t seed) : state(0x9E3779B97F4A7C15ull ^ (uint64_t(seed) * 0xBF58476D1CE4E5B9ull)) { next(); }
    uint32_t next() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return uint32_t(state >> 16);
    }
    uint32_t below(uint32_t n) { return n ? next() % n : 0; }
    bool coin() { return next() & 1; }
    template <typename T, size_t N>
    const T& pick(const T (&table)[N]) {
        return table[below(N)];
    }
};

uint32_t be32At(const uint8_t* b) { return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3]; }
uint32_t be24At(const uint8_t* b) { return (uint32_t(b[0]) << 16) | (uint32_t(b[1]) << 8) | b[2]; }
uint32_t synchsafeAt(const uint8_t* b) {
    return (uint32_t(b[0] & 0x7F) << 21) | (uint32_t(b[1] & 0x7F) << 14) | (uint32_t(b[2] & 0x7F) << 7) | (b[3] & 0x7F);
}
void putBe32(uint8_t* b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[i] = uint8_t(v >> (24 - 8 * i));
}
void putSynchsafe(uint8_t* b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[i] = uint8_t((v >> (21 - 7 * i)) & 0x7F);
}

bool sizeKind(FieldKind k) { return k <= FieldKind::DataLength; }

size_t fieldLength(FieldKind k) {
    return k == FieldKind::FrameSizeV2 ? 3 : sizeKind(k) ? 4 : 1;
}

// The values that break size arithmetic, for a field whose part starts at
// `base` (see Field) in a file of `size` bytes, in a tag that starts at tagStart.
uint32_t hostileSize(Rng& rng, const Field& f, size_t size, const std::vector<size_t>& tagStarts, uint32_t current) {
    const uint32_t rest = uint32_t(size > f.base ? size - f.base : 0);
    // A size that lands the walk on an earlier byte, once added in 32 bits.
    auto wrapTo = [&](size_t target) { return uint32_t(0) - uint32_t(f.base - std::min(target, f.base)); };
    switch (rng.below(12)) {
        case 0: return rng.below(12);
        case 1: return rest + rng.below(3) - 1;  // to the end of the file, +- 1
        case 2: return current + rng.below(3) - 1;
        case 3: {
            static const uint32_t edges[] = {0x7FFFFFFFu, 0x80000000u, 0x80000001u, 0xFFFFFFFFu, 0x7F7F7F7Fu,
                                             0x0FFFFFFFu, 0x10000000u, 0x00FFFFFFu, 0x7F7F7E00u};
            return rng.pick(edges);
        }
        case 4: return uint32_t(0) - (1 + rng.below(64));  // 2^32 - k
        case 5: return wrapTo(0);
        case 6: return wrapTo(tagStarts[rng.below(uint32_t(tagStarts.size()))]);
        case 7: return wrapTo(rng.below(uint32_t(f.base + 1)));
        case 8: {
            static const uint32_t thresholds[] = {63, 64, 65, 255, 256, 1023, 1024, 1025, 4095, 4096, 16382, 16383, 16384, 16385};
            return rng.pick(thresholds);
        }
        case 9: return rest / 2 + rng.below(rest / 2 + 1);
        case 10: return rng.below(1u << 16);
        default: return rng.next();
    }
}

// Writes a size in its field's form (sometimes in the other form, as damaged files do).
void writeSize(Rng& rng, uint8_t* at, FieldKind kind, uint32_t value) {
    const bool fitsSynchsafe = value < (1u << 28);
    switch (kind) {
        case FieldKind::FrameSizeV2:
            at[0] = uint8_t(value >> 16), at[1] = uint8_t(value >> 8), at[2] = uint8_t(value);
            return;
        case FieldKind::ExtSizeV3:
        case FieldKind::FrameSizeV3: putBe32(at, value); return;
        default:
            if (fitsSynchsafe && rng.below(4) != 0)
                putSynchsafe(at, value);
            else
                putBe32(at, value);
    }
}

uint32_t readSize(const uint8_t* at, FieldKind kind) {
    switch (kind) {
        case FieldKind::FrameSizeV2: return be24At(at);
        case FieldKind::ExtSizeV3:
        case FieldKind::FrameSizeV3: return be32At(at);
        default: return synchsafeAt(at);
    }
}

// Inserts `count` bytes at `at` (filled by fill(i) for i in 0..count), if the input stays within maxSize.
template <typename Fill>
bool insertBytes(uint8_t* data, size_t& size, size_t maxSize, size_t at, size_t count, Fill fill) {
    if (at > size || count > maxSize - size) return false;
    std::memmove(data + at + count, data + at, size - at);
    for (size_t i = 0; i < count; ++i) data[at + i] = fill(i);
    size += count;
    return true;
}

// Adds delta to a stored size in place (the tag's, a frame's), in the form it has.
void growSize(uint8_t* at, FieldKind kind, uint32_t delta) {
    const uint32_t value = readSize(at, kind) + delta;
    if (kind == FieldKind::FrameSizeV2)
        at[0] = uint8_t(value >> 16), at[1] = uint8_t(value >> 8), at[2] = uint8_t(value);
    else if (kind == FieldKind::ExtSizeV3 || kind == FieldKind::FrameSizeV3 || (at[0] | at[1] | at[2] | at[3]) & 0x80)
        putBe32(at, value);
    else
        putSynchsafe(at, value);
}

struct Frame {
    const Field* size;      // its size field
    const Field* encoding;  // or null
    size_t body;            // the first body byte
    size_t tagSizeAt;       // the containing tag's size field
};

std::vector<Frame> framesOf(const std::vector<Field>& fields) {
    std::vector<Frame> frames;
    size_t tagSizeAt = 0;
    for (const Field& f : fields) {
        if (f.kind == FieldKind::TagSize) tagSizeAt = f.at;
        if (f.kind == FieldKind::FrameSizeV2 || f.kind == FieldKind::FrameSizeV3 || f.kind == FieldKind::FrameSizeV4)
            frames.push_back({&f, nullptr, f.base, tagSizeAt});
        if (f.kind == FieldKind::Encoding && !frames.empty() && frames.back().size->frame == f.frame)
            frames.back().encoding = &f;
    }
    return frames;
}

// UTF-16 text in the frame's byte order from `at` on: little-endian after an FF FE mark.
bool littleEndianText(const uint8_t* file, size_t size, size_t at) {
    return at + 1 < size && file[at] == 0xFF && file[at + 1] == 0xFE;
}

bool wideEncoding(uint8_t e) { return e != 0 && e != 3; }

// Grows a frame's body to a length around the work buffer's, by repeating
// a unit of its text (or its bytes), and its frame and tag sizes with it.
bool growAcrossBuffer(Rng& rng, uint8_t* data, size_t& size, size_t maxSize, const Frame& frame, size_t headerBytes) {
    uint8_t* file = data + headerBytes;
    size_t fileSize = size - headerBytes;
    const uint32_t stored = readSize(file + frame.size->at, frame.size->kind);
    const size_t bodyEnd = frame.body + std::min<size_t>(stored, fileSize - std::min(fileSize, frame.body));
    const size_t length = bodyEnd - frame.body;
    static const size_t targets[] = {WorkBuffer - 3, WorkBuffer - 1, WorkBuffer, WorkBuffer + 1, WorkBuffer + 2, 16400,
                                     18000, 20000, 20500, 4096 + 700};
    const size_t target = rng.pick(targets) + rng.below(8);
    if (target <= length || bodyEnd > fileSize) return false;
    const size_t add = target - length;
    bool wide = frame.encoding && wideEncoding(file[frame.encoding->at]);
    bool little = frame.encoding && littleEndianText(file, fileSize, frame.encoding->at + 1);
    // A unit that is text, or the body's own bytes over again.
    const bool copy = length > 4 && rng.below(3) == 0;
    const uint8_t letter = uint8_t('a' + rng.below(26));
    // Insert before the body's last unit, so a final terminator stays last.
    const size_t at = headerBytes + (length >= 2 && wide ? bodyEnd - 2 : bodyEnd);
    const size_t from = headerBytes + frame.body;
    const size_t addEven = wide ? add & ~size_t(1) : add;
    if (!insertBytes(data, size, maxSize, at, addEven, [&](size_t i) -> uint8_t {
            if (copy) return data[from + (i % (at - from))];
            if (!wide) return letter;
            return (i & 1) == (little ? 1u : 0u) ? 0 : letter;
        }))
        return false;
    file = data + headerBytes;
    growSize(file + frame.size->at, frame.size->kind, uint32_t(addEven));
    growSize(file + frame.tagSizeAt, FieldKind::TagSize, uint32_t(addEven));
    return true;
}

// A surrogate pair in the frame's byte order where a read of the body
// reader ends: around the work buffer's end, or 64 * 4^k bytes.
bool placeSurrogatePair(Rng& rng, uint8_t* file, size_t size, const Frame& frame) {
    static const size_t ends[] = {WorkBuffer, WorkBuffer, WorkBuffer, 64, 256, 1024, 4096};
    const size_t end = rng.pick(ends);
    const size_t at = frame.body + end - 4 + rng.below(5);  // the high unit ends at the last byte held, or near
    if (at + 4 > size) return false;
    const bool little = frame.encoding && littleEndianText(file, size, frame.encoding->at + 1);
    const uint16_t units[2] = {uint16_t(0xD800 + rng.below(0x400)), uint16_t(0xDC00 + rng.below(0x400))};
    for (int u = 0; u < 2; ++u) {
        file[at + 2 * u + (little ? 1 : 0)] = uint8_t(units[u] >> 8);
        file[at + 2 * u + (little ? 0 : 1)] = uint8_t(units[u]);
    }
    return true;
}

// ------------------------------------------------------------ tags at the end

constexpr size_t TrailerBytes = 128, FooterBytes = 10, ApeFooterBytes = 32;

void putLe32(uint8_t* b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[i] = uint8_t(v >> (8 * i));
}

bool trailerAtEnd(const uint8_t* file, size_t size) {
    return size >= TrailerBytes && std::memcmp(file + size - TrailerBytes, "TAG", 3) == 0;
}

// An APE tag of a few items of every type (values with 0 bytes among them,
// a cover's name and data), with or without header, APEv1 or APEv2.
std::vector<uint8_t> apeTagOf(Rng& rng) {
    static const char* const keys[] = {"Title", "Artist", "Cover Art (Front)", "REPLAYGAIN_TRACK_GAIN", "K", "Album Artist"};
    std::vector<uint8_t> items;
    const uint32_t count = 1 + rng.below(4);
    for (uint32_t i = 0; i < count; ++i) {
        const char* key = rng.pick(keys);
        const uint32_t length = rng.below(3) == 0 ? 0 : rng.below(48);
        uint8_t head[8];
        putLe32(head, length);
        putLe32(head + 4, rng.below(4) << 1);
        items.insert(items.end(), head, head + 8);
        items.insert(items.end(), key, key + std::strlen(key) + 1);
        for (uint32_t k = 0; k < length; ++k) items.push_back(rng.below(6) == 0 ? 0 : uint8_t('a' + rng.below(26)));
    }
    const uint32_t version = rng.coin() ? 2000 : 1000;
    const bool header = version == 2000 && rng.coin();
    auto frameOf = [&](uint32_t flags) {
        std::vector<uint8_t> f(ApeFooterBytes, 0);
        std::memcpy(f.data(), "APETAGEX", 8);
        putLe32(f.data() + 8, version);
        putLe32(f.data() + 12, uint32_t(items.size() + ApeFooterBytes));
        putLe32(f.data() + 16, count);
        putLe32(f.data() + 20, flags);
        return f;
    };
    std::vector<uint8_t> out = header ? frameOf(0xA0000000u) : std::vector<uint8_t>{};
    out.insert(out.end(), items.begin(), items.end());
    const std::vector<uint8_t> footer = frameOf(header ? 0x80000000u : 0);
    out.insert(out.end(), footer.begin(), footer.end());
    return out;
}

// A tag at the start copied to the end as an appended ID3v2.4 tag, closed by
// its footer; a small one where no tag at the start fits.
std::vector<uint8_t> appendedTagOf(Rng& rng, const uint8_t* file, size_t size, const std::vector<size_t>& tagStarts) {
    std::vector<uint8_t> out;
    if (!tagStarts.empty()) {
        const size_t start = tagStarts[rng.below(uint32_t(tagStarts.size()))];
        const size_t end = std::min(size, start + 10 + size_t(synchsafeAt(file + start + 6)));
        if (end - start <= 4096) out.assign(file + start, file + end);
    }
    if (out.size() < 10) {
        static const uint8_t small[] = {'I', 'D', '3', 4, 0, 0, 0, 0, 0, 15, 'T', 'I', 'T', '2', 0, 0, 0, 5, 0, 0, 3, 'E', 'n', 'd', 0};
        out.assign(small, small + sizeof small);
    }
    out[3] = 4;
    out[5] |= 0x10;
    putSynchsafe(out.data() + 6, uint32_t(out.size() - 10));
    std::vector<uint8_t> footer(out.begin(), out.begin() + 10);
    footer[0] = '3', footer[1] = 'D', footer[2] = 'I';
    out.insert(out.end(), footer.begin(), footer.end());
    return out;
}

// The size fields of the footers at the end, as far back as a trailer: an
// ID3v2 footer's size (synchsafe) and an APE footer's size and count.
struct EndField {
    size_t at;
    bool synchsafe;
    size_t base;  // a size of v ends the tag at base + v
};
std::vector<EndField> endFields(const uint8_t* file, size_t size) {
    std::vector<EndField> out;
    for (size_t end : {size, size >= TrailerBytes ? size - TrailerBytes : size}) {
        if (end >= FooterBytes && std::memcmp(file + end - FooterBytes, "3DI", 3) == 0)
            out.push_back({end - FooterBytes + 6, true, 0});
        if (end >= ApeFooterBytes && std::memcmp(file + end - ApeFooterBytes, "APETAGEX", 8) == 0) {
            out.push_back({end - ApeFooterBytes + 12, false, 0});
            out.push_back({end - ApeFooterBytes + 16, false, 0});
        }
    }
    return out;
}

size_t mutateEnd(Rng& rng, uint8_t* data, size_t size, size_t maxSize, const std::vector<size_t>& tagStarts) {
    constexpr size_t C = robustness::ProtocolControlBytes;
    const uint8_t* file = data + C;
    const size_t fileSize = size - C;
    const std::vector<EndField> fields = endFields(file, fileSize);
    if (!fields.empty() && rng.coin()) {  // a footer's size or count made hostile
        const EndField& f = fields[rng.below(uint32_t(fields.size()))];
        const Field asField{FieldKind::TagSize, f.at, 0, 0, 0};
        const uint32_t value = hostileSize(rng, asField, fileSize, tagStarts.empty() ? std::vector<size_t>{0} : tagStarts,
                                           f.synchsafe ? synchsafeAt(file + f.at) : 0);
        if (f.synchsafe)
            putSynchsafe(data + C + f.at, value);
        else
            putLe32(data + C + f.at, value);
        return size;
    }
    // A tag put at the end, or just before the trailer.
    const std::vector<uint8_t> added = rng.coin() ? apeTagOf(rng) : appendedTagOf(rng, file, fileSize, tagStarts);
    const size_t at = trailerAtEnd(file, fileSize) && rng.coin() ? size - TrailerBytes : size;
    return insertBytes(data, size, maxSize, at, added.size(), [&](size_t i) { return added[i]; }) ? size : 0;
}

// A plainly stored ID3v2.3/2.4 frame's body compressed by zlib at some
// level, its flags and sizes made to say so; the stated size true, bent a
// little or a lot, or the stream damaged.
bool compressBody(Rng& rng, uint8_t* data, size_t& size, size_t maxSize, const Frame& frame, size_t headerBytes) {
    uint8_t* file = data + headerBytes;
    const size_t fileSize = size - headerBytes;
    const size_t header = frame.size->frame;
    const uint8_t version = file[frame.size->tagStart + 3];
    if ((version != 3 && version != 4) || file[header + 9] != 0) return false;
    const uint32_t stored = readSize(file + frame.size->at, frame.size->kind);
    if (frame.body > fileSize || stored > fileSize - frame.body) return false;
    const std::vector<uint8_t> body(file + frame.body, file + frame.body + stored);
    std::vector<uint8_t> stream = testhost::zlibCompress(body, int(rng.below(10)));
    if (stream.empty()) return false;
    uint32_t stated = uint32_t(body.size());
    switch (rng.below(8)) {
        case 0: stated += 1; break;
        case 1: stated -= stated ? 1 : 0; break;
        case 2: stated = uint32_t(stream.size()) * 1032 + rng.below(3); break;
        case 3: stated = 1u << 27; break;
        case 4: stream[rng.below(uint32_t(stream.size()))] ^= uint8_t(1 << rng.below(8)); break;
        case 5: stream.resize(rng.below(uint32_t(stream.size()))); break;
        default: break;
    }
    std::vector<uint8_t> replaced = {uint8_t(stated >> 24), uint8_t(stated >> 16), uint8_t(stated >> 8), uint8_t(stated)};
    if (version == 4)
        replaced = {uint8_t(stated >> 21 & 0x7F), uint8_t(stated >> 14 & 0x7F), uint8_t(stated >> 7 & 0x7F),
                    uint8_t(stated & 0x7F)};
    replaced.insert(replaced.end(), stream.begin(), stream.end());
    if (replaced.size() > stored && replaced.size() - stored > maxSize - size) return false;
    // The body's bytes out, the prefix and stream in.
    const size_t at = headerBytes + frame.body;
    std::memmove(data + at + replaced.size(), data + at + stored, size - at - stored);
    std::memcpy(data + at, replaced.data(), replaced.size());
    size = size - stored + replaced.size();
    file = data + headerBytes;
    const uint32_t delta = uint32_t(replaced.size()) - stored;  // wraps where the frame shrinks
    growSize(file + frame.size->at, frame.size->kind, delta);
    growSize(file + frame.tagSizeAt, FieldKind::TagSize, delta);
    file[header + 9] = version == 3 ? 0x80 : 0x09;
    return true;
}

}  // namespace

std::vector<Field> scanFields(const uint8_t* f, size_t n) {
    std::vector<Field> fields;
    size_t pos = 0;
    for (size_t tags = 0; tags < MaxTags && pos + 10 <= n && std::memcmp(f + pos, "ID3", 3) == 0; ++tags) {
        const uint8_t version = f[pos + 3], flags = f[pos + 5];
        const size_t tagEnd = pos + 10 + synchsafeAt(f + pos + 6);
        fields.push_back({FieldKind::Version, pos + 3, pos, 0, 0});
        fields.push_back({FieldKind::TagFlags, pos + 5, pos, 0, 0});
        fields.push_back({FieldKind::TagSize, pos + 6, pos, pos + 10, 0});
        size_t p = pos + 10;
        if (version >= 3 && (flags & 0x40) && p + 4 <= n) {
            if (version == 3) {
                fields.push_back({FieldKind::ExtSizeV3, p, pos, p + 4, 0});
                p += 4 + std::min<size_t>(be32At(f + p), n);
            } else {
                fields.push_back({FieldKind::ExtSizeV4, p, pos, p, 0});
                p += std::max<size_t>(synchsafeAt(f + p), 4);
            }
        }
        const size_t header = version == 2 ? 6 : 10;
        for (size_t frames = 0; frames < MaxFrames && p + header <= n && p < tagEnd && f[p] >= 'A' && f[p] <= 'Z';
             ++frames) {
            const size_t body = p + header;
            size_t stored;
            if (version == 2) {
                fields.push_back({FieldKind::FrameSizeV2, p + 3, pos, body, p});
                stored = be24At(f + p + 3);
            } else {
                const bool plain = version == 3 || (f[p + 4] | f[p + 5] | f[p + 6] | f[p + 7]) & 0x80;
                fields.push_back({version == 3 ? FieldKind::FrameSizeV3 : FieldKind::FrameSizeV4, p + 4, pos, body, p});
                fields.push_back({FieldKind::FrameFlags, p + 9, pos, 0, p});
                stored = plain ? be32At(f + p + 4) : synchsafeAt(f + p + 4);
            }
            size_t content = body;
            const uint8_t format = version == 2 ? 0 : f[p + 9];
            if (version == 3 && (format & 0x20)) content += 1;
            if (version == 4 && (format & 0x40)) content += 1;
            if (version == 4 && (format & 0x01)) {
                if (content + 4 <= n) fields.push_back({FieldKind::DataLength, content, pos, content + 4, p});
                content += 4;
            }
            if (content < n && testhost::startsWithEncoding(f + p, version == 2 ? 3 : 4))
                fields.push_back({FieldKind::Encoding, content, pos, 0, p});
            if (stored > n - body) break;
            p = body + stored;
        }
        if (tagEnd <= pos || tagEnd >= n) break;
        pos = tagEnd;
    }
    return fields;
}

size_t mutateShape(uint8_t* data, size_t size, size_t maxSize, uint32_t seed) {
    constexpr size_t C = robustness::ProtocolControlBytes;
    if (size < C + 10 || maxSize < size) return 0;
    Rng rng(seed);
    const std::vector<Field> fields = scanFields(data + C, size - C);
    std::vector<size_t> tagStarts;
    for (const Field& f : fields)
        if (f.kind == FieldKind::TagSize) tagStarts.push_back(f.tagStart);
    // The tags at the end need no tag at the start.
    const uint32_t choice = rng.below(19);
    if (choice >= 17) return mutateEnd(rng, data, size, maxSize, tagStarts);
    if (fields.empty()) return 0;
    const std::vector<Frame> frames = framesOf(fields);
    uint8_t* file = data + C;
    const size_t fileSize = size - C;

    switch (choice) {
        case 0: case 1: case 2: case 3: case 4: case 5: {  // a size
            std::vector<const Field*> sizes;
            for (const Field& f : fields)
                if (sizeKind(f.kind) && f.at + fieldLength(f.kind) <= fileSize) sizes.push_back(&f);
            if (sizes.empty()) return 0;
            const Field& f = *sizes[rng.below(uint32_t(sizes.size()))];
            writeSize(rng, file + f.at, f.kind, hostileSize(rng, f, fileSize, tagStarts, readSize(file + f.at, f.kind)));
            return size;
        }
        case 6: case 7: {  // an encoding byte
            std::vector<const Field*> encodings;
            for (const Field& f : fields)
                if (f.kind == FieldKind::Encoding) encodings.push_back(&f);
            if (encodings.empty()) return 0;
            static const uint8_t usual[] = {0, 1, 2, 3, 4, 5, 0x41, 0x7F, 0x80, 0xFE, 0xFF};
            file[encodings[rng.below(uint32_t(encodings.size()))]->at] = rng.coin() ? rng.pick(usual) : uint8_t(rng.next());
            return size;
        }
        case 8: {  // a flag, or the version
            const Field& f = fields[rng.below(uint32_t(fields.size()))];
            if (f.kind == FieldKind::Version)
                file[f.at] = uint8_t(2 + rng.below(3));
            else if (f.kind == FieldKind::TagFlags || f.kind == FieldKind::FrameFlags)
                file[f.at] ^= uint8_t(1u << rng.below(8));
            else
                return 0;
            return size;
        }
        case 9: case 10: {  // a body across the work buffer
            if (frames.empty()) return 0;
            const Frame& frame = frames[rng.below(uint32_t(frames.size()))];
            return growAcrossBuffer(rng, data, size, maxSize, frame, C) ? size : 0;
        }
        case 11: {  // a surrogate pair where a buffer ends
            std::vector<const Frame*> wide;
            for (const Frame& fr : frames)
                if (fr.encoding && wideEncoding(file[fr.encoding->at])) wide.push_back(&fr);
            if (wide.empty()) return 0;
            return placeSurrogatePair(rng, file, fileSize, *wide[rng.below(uint32_t(wide.size()))]) ? size : 0;
        }
        case 12: {  // a tag repeated after itself
            const size_t start = tagStarts[rng.below(uint32_t(tagStarts.size()))];
            const size_t end = std::min(fileSize, start + 10 + size_t(synchsafeAt(file + start + 6)));
            if (end - start > 4096) return 0;
            return insertBytes(data, size, maxSize, C + end, end - start, [&](size_t i) { return data[C + start + i]; })
                       ? size
                       : 0;
        }
        case 13: {  // an extended header put in, its size hostile or true
            const size_t start = tagStarts[rng.below(uint32_t(tagStarts.size()))];
            const uint8_t version = file[start + 3];
            if (version < 3 || (file[start + 5] & 0x40)) return 0;
            const size_t extra = rng.below(4) * 2;
            const size_t length = (version == 3 ? 4 : 6) + extra;
            if (!insertBytes(data, size, maxSize, C + start + 10, length, [](size_t) { return uint8_t(0); })) return 0;
            file = data + C;
            file[start + 5] |= 0x40;
            if (version == 4) file[start + 14] = 1;  // the flag-bytes count
            const Field ext{version == 3 ? FieldKind::ExtSizeV3 : FieldKind::ExtSizeV4, start + 10, start,
                            version == 3 ? start + 14 : start + 10, 0};
            const uint32_t honest = uint32_t(version == 3 ? length - 4 : length);
            writeSize(rng, file + ext.at, ext.kind, rng.coin() ? honest : hostileSize(rng, ext, size - C, tagStarts, honest));
            growSize(file + start + 6, FieldKind::TagSize, uint32_t(length));
            return size;
        }
        case 14: {  // a body compressed
            if (frames.empty()) return 0;
            const Frame& frame = frames[rng.below(uint32_t(frames.size()))];
            return compressBody(rng, data, size, maxSize, frame, C) ? size : 0;
        }
        default: {  // the host's behaviour
            // 0xC0 and up: the stream behaviours byte 2 chooses (blocks, reads
            // short after whole ones, another file read at the stops).
            static const uint8_t behaviours[] = {0x10, 0x10, 0x11, 0x19, 0x20, 0x00, 0x01, 0x09,
                                                 0x40, 0x80, 0x50, 0xC0, 0xC1, 0xC9, 0xD1};
            data[0] = rng.pick(behaviours);
            data[1] = uint8_t(rng.below(8));
            data[2] = uint8_t(rng.next());
            return size;
        }
    }
}

}  // namespace fuzzshapes
