// id3sample: writes a small sample MP3 to the path given. It holds an ID3v2.2,
// an ID3v2.3 and an ID3v2.4 tag back to back, a few MPEG audio frames and an
// ID3v1.1 trailer. The bytes never change from run to run.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes raw(const std::string& text) { return Bytes(text.begin(), text.end()); }
Bytes zero(size_t count = 1) { return Bytes(count, 0); }

Bytes utf16(const std::u16string& text, bool bigEndian) {
    Bytes out;
    for (char16_t unit : text) {
        uint8_t high = static_cast<uint8_t>(unit >> 8), low = static_cast<uint8_t>(unit & 0xFF);
        out.push_back(bigEndian ? high : low);
        out.push_back(bigEndian ? low : high);
    }
    return out;
}
// UTF-16 with a little-endian byte-order mark, as ID3v2.3 writers store it.
Bytes utf16Bom(const std::u16string& text) { return Bytes{0xFF, 0xFE} + utf16(text, false); }
Bytes utf16be(const std::u16string& text) { return utf16(text, true); }

enum Encoding : uint8_t { Latin1 = 0, Utf16WithBom = 1, Utf16BigEndian = 2, Utf8 = 3 };

Bytes be(uint32_t value, int bytes) {
    Bytes out;
    for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
    return out;
}
Bytes synchsafe(uint32_t value) {
    return {static_cast<uint8_t>((value >> 21) & 0x7F), static_cast<uint8_t>((value >> 14) & 0x7F),
            static_cast<uint8_t>((value >> 7) & 0x7F), static_cast<uint8_t>(value & 0x7F)};
}

Bytes frame(int version, const std::string& id, const Bytes& body) {
    auto size = static_cast<uint32_t>(body.size());
    if (version == 2) return raw(id) + be(size, 3) + body;
    return raw(id) + (version == 3 ? be(size, 4) : synchsafe(size)) + zero(2) + body;
}

Bytes tag(int version, const std::vector<Bytes>& frames, size_t padding) {
    Bytes content;
    for (const Bytes& f : frames) content = content + f;
    content = content + zero(padding);
    return raw("ID3") + Bytes{static_cast<uint8_t>(version), 0, 0} + synchsafe(static_cast<uint32_t>(content.size())) +
           content;
}

// A few bytes that begin like a PNG image; the filter never sends a picture.
Bytes pictureBytes() {
    return {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44,
            0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1F,
            0x15, 0xC4, 0x89, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
}

const char kUrl[] = "https://example.org/artist";

Bytes version22() {
    auto text = [](const std::string& latin1) { return Bytes{Latin1} + raw(latin1); };
    return tag(2,
               {
                   frame(2, "TT2", text("Caf\xE9 Title v2.2")),
                   frame(2, "TP1", text("Sample Artist")),
                   frame(2, "TAL", text("Sample Album")),
                   frame(2, "TYE", text("2001")),
                   frame(2, "TRK", text("1/3")),
                   frame(2, "TCO", text("(17)Rock")),
                   frame(2, "COM", Bytes{Latin1} + raw("eng") + zero() + raw("Latin-1 comment: \xE9t\xE9")),
                   frame(2, "TXX", Bytes{Latin1} + raw("MOOD") + zero() + raw("calm")),
                   frame(2, "WAR", raw(kUrl)),
               },
               0);
}

Bytes version23() {
    auto text = [](const std::u16string& s) { return Bytes{Utf16WithBom} + utf16Bom(s) + zero(2); };
    return tag(
        3,
        {
            frame(3, "TIT2", text(u"T\u00EDtulo v2.3")),
            frame(3, "TPE1", text(u"Sample Artist")),
            frame(3, "TALB", text(u"Sample Album")),
            frame(3, "TYER", text(u"2002")),
            frame(3, "TRCK", text(u"2/3")),
            frame(3, "TCON", text(u"Rock")),
            frame(3, "COMM",
                  Bytes{Utf16WithBom} + raw("eng") + utf16Bom(u"") + zero(2) + utf16Bom(u"UTF-16 comment \U0001F3B5") +
                      zero(2)),
            frame(3, "TXXX", Bytes{Utf16WithBom} + utf16Bom(u"MOOD") + zero(2) + utf16Bom(u"calm") + zero(2)),
            frame(3, "WXXX", Bytes{Utf16WithBom} + utf16Bom(u"homepage") + zero(2) + raw("https://example.org/")),
            frame(3, "WOAR", raw(kUrl)),
            frame(3, "APIC",
                  Bytes{Utf16WithBom} + raw("image/png") + zero() + Bytes{3} + utf16Bom(u"cover") + zero(2) +
                      pictureBytes()),
        },
        32);
}

Bytes version24() {
    auto text = [](const std::string& utf8) { return Bytes{Utf8} + raw(utf8); };
    return tag(4,
               {
                   frame(4, "TIT2", text(u8"Titel v2.4 \u2014 gr\u00FC\u00DF")),
                   frame(4, "TPE1", Bytes{Utf16BigEndian} + utf16be(u"Sample Artist")),
                   frame(4, "TALB", text("Sample Album")),
                   frame(4, "TDRC", text("2003-04-05")),
                   frame(4, "TRCK", text("3/3")),
                   // Several values in one frame, each ended by a zero byte.
                   frame(4, "TCON", text(std::string("Rock\0Pop", 8))),
                   frame(4, "COMM", Bytes{Utf16BigEndian} + raw("eng") + zero(2) + utf16be(u"UTF-16BE comment")),
                   frame(4, "TXXX", text(std::string("MOOD\0calm", 9))),
                   frame(4, "WOAR", raw(kUrl)),
                   frame(4, "APIC",
                         Bytes{Utf8} + raw("image/png") + zero() + Bytes{3} + raw("cover") + zero() + pictureBytes()),
               },
               0);
}

// MPEG-1 Layer III frames, 128 kbit/s at 44.1 kHz: a header and silence.
Bytes audio() {
    Bytes out;
    for (int i = 0; i < 3; ++i) out = out + Bytes{0xFF, 0xFB, 0x90, 0x64} + zero(417 - 4);
    return out;
}

Bytes field(const std::string& text, size_t size) {
    Bytes out = raw(text.substr(0, size));
    out.resize(size, 0);
    return out;
}

Bytes version1() {
    return raw("TAG") + field("Sample Title v1.1", 30) + field("Sample Artist", 30) + field("Sample Album", 30) +
           field("2004", 4) + field("ID3v1.1 comment", 28) + Bytes{0, 7, 17};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 || argv[1][0] == '\0') {
        std::fprintf(stderr,
                     "Usage: id3sample PATH\nWrites a sample MP3 file with ID3v2.2, v2.3, v2.4 and v1.1 tags.\n");
        return 2;
    }
    const char* path = argv[1];
    Bytes file = version22() + version23() + version24() + audio() + version1();
    std::FILE* out = std::fopen(path, "wb");
    if (!out) {
        std::fprintf(stderr, "id3sample: %s: %s\n", path, std::strerror(errno));
        return 1;
    }
    bool written = std::fwrite(file.data(), 1, file.size(), out) == file.size();
    int writeError = errno;
    if (std::fclose(out) != 0 && written) {
        written = false;
        writeError = errno;
    }
    if (!written) {
        std::fprintf(stderr, "id3sample: %s: %s\n", path, std::strerror(writeError));
        return 1;
    }
    return 0;
}
