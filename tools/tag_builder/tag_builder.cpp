/*
 * Builds tags as byte vectors, from integer and text encoders up to whole tags. Items made by
 * frame, text, raw and their relatives carry no version; tagOf passes the shape's version to
 * serialise, which picks the frame layout only then. withFooter and unsynchronisedTag instead
 * rework finished tag bytes by patching fixed header offsets, so they need at least the 10 header
 * bytes. Size fields count the bytes actually built, except where the caller supplied a value.
 */
#include "tag_builder.h"

#include <cstdio>

#include <algorithm>
#include <iterator>

namespace tagbuilder {

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// The left operand is a copy that is grown and returned, so x + x works and a chain reads in
// storage order.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Bits above the low 28 are dropped. 200 is 1 * 128 + 72 and becomes 00 00 01 48.
Bytes synchsafe32(uint32_t value) {
    return {static_cast<uint8_t>((value >> 21) & 0x7F), static_cast<uint8_t>((value >> 14) & 0x7F),
            static_cast<uint8_t>((value >> 7) & 0x7F), static_cast<uint8_t>(value & 0x7F)};
}

Bytes be32(uint32_t value) {
    return {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 8),
            static_cast<uint8_t>(value)};
}

Bytes be24(uint32_t value) {
    return {static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
}

Bytes encode(uint8_t encoding, const std::u32string& text, bool terminated) {
    Bytes out;
    auto unit = [&](uint32_t u) {
        if (encoding == Utf16) {
            out.push_back(uint8_t(u));
            out.push_back(uint8_t(u >> 8));
        } else {
            out.push_back(uint8_t(u >> 8));
            out.push_back(uint8_t(u));
        }
    };
    // The mark is written even for empty text: terminated, that gives FF FE 00 00.
    if (encoding == Utf16) out = {0xFF, 0xFE};
    for (char32_t c : text) {
        uint32_t cp = c;
        if (encoding == Latin1) {
            out.push_back(uint8_t(cp <= 0xFF ? cp : '?'));
        } else if (encoding == Utf8) {
            // The lead byte tells the sequence length and each later byte carries six bits: U+00E9
            // becomes C3 A9, U+20AC becomes E2 82 AC.
            if (cp < 0x80) {
                out.push_back(uint8_t(cp));
            } else if (cp < 0x800) {
                out.push_back(uint8_t(0xC0 | (cp >> 6)));
                out.push_back(uint8_t(0x80 | (cp & 0x3F)));
            } else if (cp < 0x10000) {
                out.push_back(uint8_t(0xE0 | (cp >> 12)));
                out.push_back(uint8_t(0x80 | ((cp >> 6) & 0x3F)));
                out.push_back(uint8_t(0x80 | (cp & 0x3F)));
            } else {
                out.push_back(uint8_t(0xF0 | (cp >> 18)));
                out.push_back(uint8_t(0x80 | ((cp >> 12) & 0x3F)));
                out.push_back(uint8_t(0x80 | ((cp >> 6) & 0x3F)));
                out.push_back(uint8_t(0x80 | (cp & 0x3F)));
            }
        } else if (cp > 0xFFFF) {
            // Beyond 16 bits a surrogate pair is needed. U+1F600 less 0x10000 is 0xF600; its upper
            // ten bits give D83D, its lower ten DE00.
            cp -= 0x10000;
            unit(0xD800 | (cp >> 10));
            unit(0xDC00 | (cp & 0x3FF));
        } else {
            unit(cp);
        }
    }
    if (terminated) {
        out.push_back(0);
        if (encoding == Utf16 || encoding == Utf16BigEndian) out.push_back(0);
    }
    return out;
}

namespace {

// A compressed frame's body as stored, and its format flags.
Bytes compressedBody(const Compression& c, int version, uint8_t* formatFlags) {
    // Flag bits are added to those the caller already set. The version 3 branch ignores
    // unsynchronisedBody.
    Bytes out;
    if (version == 3) {
        *formatFlags |= 0x80;
        out = be32(c.inflatedSize);
        if (c.group) {
            *formatFlags |= 0x20;
            out.push_back(*c.group);
        }
        return out + c.stream;
    }
    *formatFlags |= 0x08 | 0x01;
    if (c.group) {
        *formatFlags |= 0x40;
        out.push_back(*c.group);
    }
    // This counts the inflated content, whereas the frame header's size counts what is stored,
    // these prefix bytes included.
    out = out + synchsafe32(c.inflatedSize);
    if (c.unsynchronisedBody) *formatFlags |= 0x02;
    return out + (c.unsynchronisedBody ? unsynchronised(c.stream) : c.stream);
}

}  // namespace

Bytes TagItem::serialise(int version) const {
    if (!isFrame) return raw;
    Bytes out = bytesOf(id);
    size_t idLength = version == 2 ? 3 : 4;
    // Pads a short id with spaces and cuts a long one, so the header keeps its width: "TIT2" in a
    // version 2 tag becomes "TIT".
    out.resize(idLength, ' ');
    uint8_t formatFlags = flags[1];
    // Built before the header is written, because it settles both the length and the final format
    // flags.
    const Bytes body = compression ? compressedBody(*compression, version, &formatFlags) : this->body;
    uint32_t length = static_cast<uint32_t>(body.size());
    if (sizeField) {
        out = out + *sizeField;
    } else if (version == 2) {
        out = out + be24(length);
    } else if (version == 3) {
        out = out + be32(length);
    } else {
        out = out + synchsafe32(length);
    }
    // Version 2 headers have no flag bytes, so flags set on the item are dropped there.
    if (version != 2) {
        out.push_back(flags[0]);
        out.push_back(formatFlags);
    }
    return out + body;
}

TagItem frame(const std::string& id, Bytes body) {
    TagItem item;
    item.isFrame = true;
    item.id = id;
    item.body = std::move(body);
    return item;
}

TagItem frameWithSize(const std::string& id, Bytes sizeField, Bytes body) {
    TagItem item = frame(id, std::move(body));
    item.sizeField = std::move(sizeField);
    return item;
}

TagItem compressedFrame(const std::string& id, Compression compression) {
    TagItem item = frame(id, {});
    item.compression = std::move(compression);
    return item;
}

TagItem text(const std::string& id, const std::string& value, uint8_t encoding) {
    return frame(id, Bytes{encoding} + bytesOf(value));
}

TagItem padding(size_t count) { return raw(Bytes(count, 0)); }

TagItem raw(Bytes bytes) {
    TagItem item;
    item.raw = std::move(bytes);
    return item;
}

TagShape& TagShape::extendedHeader(uint32_t sizeField) {
    Bytes header = version == 3 ? be32(sizeField) : synchsafe32(sizeField);
    // The version 3 size leaves out its own four bytes, the other one includes them: 6 gives 4 + 6
    // bytes in version 3, 12 gives 4 + 8 in version 4. A size below 4 adds nothing, where the
    // subtraction would wrap around.
    size_t rest = version == 3 ? sizeField : (sizeField >= 4 ? sizeField - 4 : 0);
    return extendedHeaderBytes(header + Bytes(rest, 0));
}

TagShape& TagShape::extendedHeaderBytes(Bytes bytes) {
    flags |= 0x40;
    extended = std::move(bytes);
    return *this;
}

Bytes tagOf(const TagShape& shape, const std::vector<TagItem>& items) {
    // The extended header counts towards the tag size; the 10-byte tag header does not.
    Bytes body = shape.extended;
    for (const TagItem& item : items) body = body + item.serialise(shape.version);
    uint32_t size = shape.size ? *shape.size : static_cast<uint32_t>(body.size());
    Bytes header = bytesOf("ID3");
    header.push_back(static_cast<uint8_t>(shape.version));
    header.push_back(shape.revision);
    header.push_back(shape.flags);
    return header + synchsafe32(size) + body;
}

namespace {
// Cuts a long value and leaves the zeros already in place after a short one. A value that fills
// the field has no terminator. The field must lie within the buffer.
void putField(Bytes& out, size_t at, size_t width, const std::string& value) {
    std::copy_n(value.begin(), std::min(width, value.size()), out.begin() + static_cast<std::ptrdiff_t>(at));
}
}  // namespace

Bytes v1(const V1Fields& f) {
    Bytes out(128, 0);
    putField(out, 0, 3, "TAG");
    putField(out, 3, 30, f.title);
    putField(out, 33, 30, f.artist);
    putField(out, 63, 30, f.album);
    putField(out, 93, 4, f.year);
    if (f.track) {
        // 28 bytes from 97 end at 124, which keeps the comment clear of the zero at 125 and the
        // track at 126.
        putField(out, 97, 28, f.comment);
        out[125] = 0;
        out[126] = *f.track;
    } else {
        putField(out, 97, 30, f.comment);
    }
    out[127] = f.genre;
    return out;
}

Bytes withFooter(const Bytes& tagBytes, std::optional<uint32_t> footerSize) {
    Bytes out = tagBytes;
    out[5] |= 0x10;
    // Copied after the flag is set, so header and footer agree on it. The tag size stays as it was
    // and does not count the footer.
    Bytes footer(out.begin(), out.begin() + 10);
    footer[0] = '3', footer[1] = 'D', footer[2] = 'I';
    if (footerSize) {
        const Bytes size = synchsafe32(*footerSize);
        std::copy(size.begin(), size.end(), footer.begin() + 6);
    }
    return out + footer;
}

namespace {
Bytes le32(uint32_t v) { return Bytes{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }
}  // namespace

ApeItem apeText(const std::string& key, const std::string& value) { return ApeItem{key, bytesOf(value), 0, std::nullopt}; }

Bytes apeTag(const ApeShape& shape, const std::vector<ApeItem>& items) {
    Bytes body;
    for (const ApeItem& item : items)
        body = body + le32(item.sizeField.value_or(uint32_t(item.value.size()))) + le32(item.flags) + bytesOf(item.key) +
               Bytes{0} + item.value;
    // Counts the items and the 32-byte footer but not the header. A "Title" item holding "Song"
    // takes 4 + 4 + 5 + 1 + 4 = 18 bytes, so the size is 50, while the tag with its header is 82
    // bytes long.
    const uint32_t size = shape.size.value_or(uint32_t(body.size() + 32));
    const uint32_t count = shape.count.value_or(uint32_t(items.size()));
    auto frame = [&](uint32_t flags) {
        return bytesOf("APETAGEX") + le32(shape.version) + le32(size) + le32(count) + le32(flags) + Bytes(8, 0);
    };
    // The top bit says that the tag has a header and goes into both blocks; 0x20000000 marks the
    // block that is the header.
    const uint32_t hasHeader = shape.header ? 0x80000000u : 0;
    return (shape.header ? frame(hasHeader | 0x20000000u) : Bytes{}) + body + frame(hasHeader);
}

Bytes lyrics3v2(const std::string& fields) {
    const std::string block = "LYRICSBEGIN" + fields;
    char size[8];
    // The size covers "LYRICSBEGIN" and the fields, not itself or the end marker: empty fields
    // give "000011".
    snprintf(size, sizeof size, "%06u", unsigned(block.size()));
    return bytesOf(block + size + "LYRICS200");
}

Bytes audio(size_t count) {
    static const uint8_t header[] = {0xFF, 0xFB, 0x90, 0x64};
    Bytes out(count, 0);
    for (size_t i = 0; i < count; ++i) {
        // A count that ends inside a header cuts it short; audio(2) is just FF FB.
        if (i % 418 < sizeof header) out[i] = header[i % 418];
    }
    return out;
}

Bytes audioFrames(uint32_t frames) {
    static const uint8_t header[] = {0xFF, 0xFB, 0x90, 0x64};
    Bytes out(size_t(frames) * 417, 0);
    // Headers start at 0, 417, 834 and so on, and the rest of each frame stays zero.
    for (size_t i = 0; i < frames; ++i)
        std::copy(std::begin(header), std::end(header), out.begin() + static_cast<std::ptrdiff_t>(i * 417));
    return out;
}

Bytes unsynchronised(const Bytes& bytes) {
    Bytes out;
    for (uint8_t b : bytes) {
        out.push_back(b);
        // An FF in last place gets its zero too, and FF 00 becomes FF 00 00, so a reader can drop
        // one zero after each FF.
        if (b == 0xFF) out.push_back(0);
    }
    return out;
}

Bytes unsynchronisedTag(const Bytes& tagBytes) {
    Bytes out(tagBytes.begin(), tagBytes.begin() + 10);
    const Bytes stored = unsynchronised(Bytes(tagBytes.begin() + 10, tagBytes.end()));
    out[5] |= 0x80;
    // Replaces whatever size the tag carried, one set through withSize included.
    const Bytes size = synchsafe32(static_cast<uint32_t>(stored.size()));
    std::copy(size.begin(), size.end(), out.begin() + 6);
    return out + stored;
}

TagItem withFormatFlags(TagItem item, uint8_t flags) {
    // Replaces the earlier format flags; for a compressed frame, serialise still adds the bits its
    // layout needs.
    item.flags[1] = flags;
    return item;
}

}  // namespace tagbuilder
