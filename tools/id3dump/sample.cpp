// id3sample: writes a small sample MP3 to the path given. It holds an ID3v2.2,
// an ID3v2.3 and an ID3v2.4 tag back to back, a few MPEG audio frames and an
// ID3v1.1 trailer. The bytes never change from run to run.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "tag_builder.h"

using namespace tagbuilder;

namespace {

// Parentheses ask for count zero bytes; braces would list count and 0 as the bytes themselves.
Bytes zero(size_t count = 1) { return Bytes(count, 0); }

// A few bytes that begin like a PNG image; the filter never sends a picture.
Bytes pictureBytes() {
    return {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44,
            0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1F,
            0x15, 0xC4, 0x89, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
}

// The same address goes into WAR in ID3v2.2 and into WOAR in the later versions.
const char kUrl[] = "https://example.org/artist";

// ID3v2.2 frames have ids of three letters. COM holds an encoding byte, a language, a description
// ended by a zero byte (empty here) and the comment; TXX has no language, and WAR is a bare
// address without an encoding byte.
Bytes version22() {
    return tag(2,
               text("TT2", "Caf\xE9 Title v2.2"),
               text("TP1", "Sample Artist"),
               text("TAL", "Sample Album"),
               text("TYE", "2001"),
               text("TRK", "1/3"),
               text("TCO", "(17)Rock"),
               frame("COM", Bytes{Latin1} + bytesOf("eng") + zero() + bytesOf("Latin-1 comment: \xE9t\xE9")),
               frame("TXX", Bytes{Latin1} + bytesOf("MOOD") + zero() + bytesOf("calm")),
               frame("WAR", bytesOf(kUrl)));
}

Bytes version23() {
    // UTF-16 with a little-endian byte-order mark, as ID3v2.3 writers store it.
    auto utf16Text = [](const std::u32string& s) { return Bytes{Utf16} + encode(Utf16, s); };
    // The encoding byte of WXXX and APIC covers the description only, so the address and the MIME
    // type stay single-byte text. The last character of the comment lies beyond U+FFFF and takes a
    // surrogate pair, D83C DFB5.
    return tag(3,
               frame("TIT2", utf16Text(U"T\u00EDtulo v2.3")),
               frame("TPE1", utf16Text(U"Sample Artist")),
               frame("TALB", utf16Text(U"Sample Album")),
               frame("TYER", utf16Text(U"2002")),
               frame("TRCK", utf16Text(U"2/3")),
               frame("TCON", utf16Text(U"Rock")),
               frame("COMM", Bytes{Utf16} + bytesOf("eng") + encode(Utf16, U"") +
                                 encode(Utf16, U"UTF-16 comment \U0001F3B5")),
               frame("TXXX", Bytes{Utf16} + encode(Utf16, U"MOOD") + encode(Utf16, U"calm")),
               frame("WXXX", Bytes{Utf16} + encode(Utf16, U"homepage") + bytesOf("https://example.org/")),
               frame("WOAR", bytesOf(kUrl)),
               frame("APIC", Bytes{Utf16} + bytesOf("image/png") + zero() + Bytes{3} + encode(Utf16, U"cover") +
                                 pictureBytes()),
               padding(32));
}

// Strings with a zero inside are built with an explicit length, as the constructor would otherwise
// stop at the zero: "Rock", zero, "Pop" is 4 + 1 + 3 = 8, and "MOOD", zero, "calm" is 9. The third
// argument of encode is false for strings that end their frame, and left out for the COMM
// description, which another string follows.
Bytes version24() {
    auto utf8Text = [](const std::u32string& s) { return Bytes{Utf8} + encode(Utf8, s, false); };
    return tag(4,
               frame("TIT2", utf8Text(U"Titel v2.4 \u2014 gr\u00FC\u00DF")),
               frame("TPE1", Bytes{Utf16BigEndian} + encode(Utf16BigEndian, U"Sample Artist", false)),
               frame("TALB", utf8Text(U"Sample Album")),
               frame("TDRC", utf8Text(U"2003-04-05")),
               frame("TRCK", utf8Text(U"3/3")),
               // Several values in one frame, each ended by a zero byte.
               frame("TCON", utf8Text(std::u32string(U"Rock\0Pop", 8))),
               frame("COMM", Bytes{Utf16BigEndian} + bytesOf("eng") + encode(Utf16BigEndian, U"") +
                                 encode(Utf16BigEndian, U"UTF-16BE comment", false)),
               frame("TXXX", utf8Text(std::u32string(U"MOOD\0calm", 9))),
               frame("WOAR", bytesOf(kUrl)),
               frame("APIC", Bytes{Utf8} + bytesOf("image/png") + zero() + Bytes{3} + bytesOf("cover") + zero() +
                                 pictureBytes()));
}

Bytes version1() {
    // The texts fit the fixed fields of ID3v1: 30 bytes each, 4 for the year and 28 for an ID3v1.1
    // comment.
    return v1({"Sample Title v1.1", "Sample Artist", "Sample Album", "2004", "ID3v1.1 comment", 7, 17});
}

}  // namespace

int main(int argc, char** argv) {
    // An empty path counts as a missing one. Wrong usage exits with 2, a failed open or write with
    // 1.
    if (argc != 2 || argv[1][0] == '\0') {
        std::fprintf(stderr,
                     "Usage: id3sample PATH\nWrites a sample MP3 file with ID3v2.2, v2.3, v2.4 and v1.1 tags.\n");
        return 2;
    }
    const char* path = argv[1];
    // The order matters: scanTags looks for ID3v2 tags from offset 0, each where the last one
    // ended, and an ID3v1 tag has to be the end of the file.
    Bytes file = join(version22(), version23(), version24(), audioFrames(3), version1());
    std::FILE* out = std::fopen(path, "wb");
    if (!out) {
        std::fprintf(stderr, "id3sample: %s: %s\n", path, std::strerror(errno));
        return 1;
    }
    bool written = std::fwrite(file.data(), 1, file.size(), out) == file.size();
    // Saved at once, because fclose may change errno.
    int writeError = errno;
    // Buffered bytes may reach the disk only in fclose, so a full disk can show up here first. The
    // file is closed in either case, and an earlier write error keeps its own errno.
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
