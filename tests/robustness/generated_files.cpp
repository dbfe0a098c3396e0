/*
 * Builds tagged audio files as byte vectors by crossing a table of frame ids with tag versions and
 * text encodings, then adds hand-shaped damaged and unusual ones. The table maps an id to a layout
 * kind, the kind selects a body, and the body goes through the tag builder into a file with audio
 * and a trailer behind it. The table is a function-local static, built on first use and only read
 * afterwards. File names come from version, id and encoding, so an id entered twice would give two
 * files of one name.
 */
#include "generated_files.h"

#include <algorithm>

#include "loader.h"

namespace robustness {

using namespace testhost;

namespace {

// Pass false for a field that runs to the end of its frame. With the default a 0 follows, which
// parts one Latin-1 field from the next.
Bytes latin(const std::string& text, bool terminated = true) {
    Bytes out = bytesOf(text);
    if (terminated) out.push_back(0);
    return out;
}

// Values wrap at 256: counting(300) holds 0xFF at index 254, 0 at 255 and 1 at 256, so long runs
// contain bytes that look like terminators. Short runs such as counting(16), which is 1 to 16,
// hold no 0.
Bytes counting(size_t n, uint8_t from = 1) {
    Bytes out(n);
    for (size_t i = 0; i < n; ++i) out[i] = uint8_t(from + i);
    return out;
}

// An enumerator stands for a body layout, not for one frame id: Simple serves ENCR and GRID,
// EncLang serves COMM and USLT. A new one needs a case in bodyOf, and one in hasEncoding if its
// body depends on the encoding; otherwise it is built with encoding 0 alone.
enum class Kind {
    TextInfo, Url, UserText, UserUrl, EncLang, People, Syllables, TermsOfUse, Ufid, Aenc, Apic, Geob, Counter,
    Popm, Link, Poss, Owne, Comr, Simple, Priv, Etco, Mllt, Rva2, Equ2, Rvrb, Rbuf, Seek, Aspi, Equa, Rvad, Pic,
    Chapter, Toc, Skipped
};

// Decides whether generatedFiles builds four files for a kind or one, and whether the name gets
// its encoding suffix. Chapter and Toc are listed although their own layout has no encoding byte,
// because the frames embedded in them do.
bool hasEncoding(Kind k) {
    switch (k) {
        case Kind::TextInfo: case Kind::UserText: case Kind::UserUrl: case Kind::EncLang: case Kind::People:
        case Kind::Syllables: case Kind::TermsOfUse: case Kind::Apic: case Kind::Geob: case Kind::Owne:
        case Kind::Comr: case Kind::Pic: case Kind::Chapter: case Kind::Toc:
            return true;
        default: return false;
    }
}

// A frame embedded in a chapter, its header as the tag's version writes it.
Bytes embedded(int version, const char* id, const Bytes& body) {
    // Synchsafe sizes carry 7 bits a byte, so the two forms differ from 128 upwards: 20000 is 00
    // 01 1C 20 synchsafe and 00 00 4E 20 plain. The two zeros after the size are the frame flags,
    // and the id must have four characters to make a ten-byte header.
    const uint32_t size = uint32_t(body.size());
    return bytesOf(id) + (version == 4 ? synchsafe32(size) : be32(size)) + Bytes{0, 0} + body;
}

// A body of the kind that exercises every field of its layout.
Bytes bodyOf(Kind kind, uint8_t e, int version) {
    // Braces make one byte of value e; parentheses would ask for e bytes, as the vector in
    // counting does.
    const Bytes enc{e};
    // A chapter's title and subtitle in the encoding, a picture between them.
    const Bytes chapterText = embedded(version, "TIT2", enc + encode(e, U"Chapter \u00e9") + encode(e, U"Two", false)) +
                              embedded(version, "APIC", Bytes{0} + latin("image/png") + Bytes{3, 0} + counting(24)) +
                              embedded(version, "TIT3", enc + encode(e, U"Sub\U0001D11E", false));
    // The chapter text is built on each call, but only Chapter and Toc append it. Neither has a
    // version 2 id, so the ten-byte embedded header does not end up in a version 2 tag.
    switch (kind) {
        // U+1D11E lies beyond 16 bits and takes the surrogate pair D834 DD1E in UTF-16, while
        // U+00E9 takes one byte in Latin-1 and two in UTF-8.
        case Kind::TextInfo: return enc + encode(e, U"Alpha \u00e9") + encode(e, U"Beta\nG\U0001D11E", false);
        case Kind::Url: return latin("http://example.com/a", false);
        case Kind::UserText: return enc + encode(e, U"Desc") + encode(e, U"Value") + encode(e, U"Two", false);
        case Kind::UserUrl: return enc + encode(e, U"Link") + latin("http://x.example/", false);
        case Kind::EncLang: return enc + bytesOf("eng") + encode(e, U"Short") + encode(e, U"Line one\nline two", false);
        case Kind::People:
            return enc + encode(e, U"producer") + encode(e, U"Ann") + encode(e, U"mixer") + encode(e, U"Bo", false);
        // Each syllable is terminated text followed by its 4-byte time: "La" at 1000, then "Li" on
        // a new line at 2000. The 2 after the language says that the times are milliseconds.
        case Kind::Syllables:
            return enc + bytesOf("eng") + Bytes{2, 1} + encode(e, U"Desc") + encode(e, U"La") + be32(1000) +
                   encode(e, U"\nLi") + be32(2000);
        case Kind::TermsOfUse: return enc + bytesOf("eng") + encode(e, U"Terms\nhere", false);
        case Kind::Ufid: return latin("http://owner") + counting(16);
        case Kind::Aenc: return latin("owner") + Bytes{0, 0x10, 0, 0x20} + counting(6);
        case Kind::Apic: return enc + latin("image/png") + Bytes{3} + encode(e, U"Cover") + counting(32, 0x80);
        case Kind::Geob:
            return enc + latin("text/plain") + encode(e, U"file.txt") + encode(e, U"Object") + counting(8);
        case Kind::Counter: return {0, 0, 1, 2};
        case Kind::Popm: return latin("a@b.c") + Bytes{0xC8, 0, 0, 0, 5};
        // The linked frame's id is as wide as the ids of the tag's own version. No terminator
        // follows it, so a wrong width would shift the start of the URL.
        case Kind::Link: return bytesOf(version == 2 ? "TT2" : "TIT2") + latin("http://l") + bytesOf("extra");
        case Kind::Poss: return {2, 0, 0, 0x10, 0};
        case Kind::Owne: return enc + latin("USD9.99") + bytesOf("20240101") + encode(e, U"Seller", false);
        case Kind::Comr:
            return enc + latin("USD1.00") + bytesOf("20251231") + latin("http://shop") + Bytes{1} +
                   encode(e, U"Seller") + encode(e, U"Desc") + latin("image/png") + counting(12, 0x90);
        case Kind::Simple: return latin("owner") + Bytes{0x81} + counting(4);
        case Kind::Priv: return latin("owner") + counting(20);
        // Two whole events, 1 at 100 and 2 at 200, then an event code with no time behind it, so
        // the body ends inside an entry.
        case Kind::Etco: return Bytes{2} + Bytes{1} + be32(100) + Bytes{2} + be32(200) + Bytes{0xFD};
        // Reads as 16 frames, 256 bytes and 32 milliseconds between references, with deviations of
        // 8 bits each. The three data bytes make one 16-bit reference and half of the next.
        case Kind::Mllt: return {0, 0x10, 0, 1, 0, 0, 0, 0x20, 8, 8, 0x12, 0x34, 0x56};
        // Channel 1 has 0x0200 in steps of 1/512 dB, which is +1 dB, and an 8-bit peak of 0x7F.
        // Channel 2 has 0xFE00, which is -1 dB, and zero peak bits, hence no peak byte. The last
        // three bytes stop short of a third group's peak width.
        case Kind::Rva2: return latin("track") + Bytes{1, 2, 0, 8, 0x7F, 2, 0xFE, 0, 0, 0, 3, 1};
        // Points take four bytes: 0x0064 in half hertz is 50 Hz at +0.5 dB, and 0x1000 is 2048 Hz
        // at -0.5 dB. The single 0x20 left over is too short for another.
        case Kind::Equ2: return Bytes{1} + latin("id") + Bytes{0, 0x64, 1, 0, 0x10, 0, 0xFF, 0, 0x20};
        case Kind::Rvrb: return counting(12, 0x20);
        case Kind::Rbuf: return {0, 0x10, 0, 1, 0, 0, 0, 0x20};
        case Kind::Seek: return {0, 0, 0x10, 0};
        // Start 0, length 0x00010000, then 4 index points of 8 bits each, so the four bytes
        // appended fill the index exactly.
        case Kind::Aspi: return Bytes{0, 0, 0, 0, 0, 1, 0, 0, 0, 4, 8} + counting(4);
        // After the width of 16 bits, 0x8064 has the top bit set for an increase at 100 Hz, by
        // 0x0010. The next entry, 0x7FFF, is a decrease and has just one of its two adjustment
        // bytes.
        case Kind::Equa: return {0x10, 0x80, 0x64, 0x00, 0x10, 0x7F, 0xFF, 0x01};
        case Kind::Rvad: return Bytes{3, 0x10} + counting(8);
        case Kind::Pic: return enc + bytesOf("PNG") + Bytes{3} + encode(e, U"Cover") + counting(32, 0x80);
        // The start offset 0xFFFFFFFF means that the start time counts instead, while the end
        // offset 1234 is a given one, so one body covers both cases.
        case Kind::Chapter: return latin("ch1") + be32(0) + be32(61000) + be32(0xFFFFFFFF) + be32(1234) + chapterText;
        // The count byte 2 must match the child ids that follow, because the embedded frames begin
        // right after the last of them.
        case Kind::Toc: return latin("toc") + Bytes{3, 2} + latin("ch1") + latin("ch2") + chapterText;
        case Kind::Skipped: return counting(10);
    }
    // Each kind returns from its own case. With no default in the switch, a compiler can warn
    // about a new kind that has no body.
    return {};
}

// A row covers both id generations: three characters for version 2, four for versions 3 and 4. A
// null column makes generatedFiles skip the row for those versions. The pointers refer to string
// literals, so they stay valid as long as the table.
struct FrameKind {
    const char* id4;  // null: none in versions 3 and 4
    const char* id3;  // null: none in version 2
    Kind kind;
};

const std::vector<FrameKind>& frameKinds() {
    static const std::vector<FrameKind> kinds = [] {
        std::vector<FrameKind> k;
        // Text ids of the two generations are listed apart, since a row needs no more than an id
        // and its layout: TIT2 here and TT2 below each get a row of their own.
        for (const char* id :
             {"TALB", "TBPM", "TCOM", "TCON", "TCOP", "TDAT", "TDLY", "TENC", "TEXT", "TFLT", "TIME", "TIPL",
              "TIT1", "TIT2", "TIT3", "TKEY", "TLAN", "TLEN", "TMCL", "TMED", "TMOO", "TOAL", "TOFN", "TOLY",
              "TOPE", "TORY", "TOWN", "TPE1", "TPE2", "TPE3", "TPE4", "TPOS", "TPRO", "TPUB", "TRCK", "TRDA",
              "TRSN", "TRSO", "TSIZ", "TSOA", "TSOP", "TSOT", "TSRC", "TSSE", "TSST", "TYER", "TDRC", "TDOR",
              // with no number of their own: sent named
              "TDRL", "TDEN", "TDTG", "TDES", "TCAT", "TKWD", "TGID", "TSOC", "MVNM", "MVIN"})
            k.push_back({id, nullptr, Kind::TextInfo});
        for (const char* id : {"TAL", "TBP", "TCM", "TCO", "TCR", "TDA", "TDY", "TEN", "TFT", "TIM", "TKE", "TLA",
                               "TLE", "TMT", "TOA", "TOF", "TOL", "TOR", "TOT", "TP1", "TP2", "TP3", "TP4", "TPA",
                               "TPB", "TRC", "TRD", "TRK", "TSI", "TSS", "TT1", "TT2", "TT3", "TXT", "TYE",
                               "TSA", "TSP", "TST", "TSC", "MVN", "MVI", "TXY"})
            k.push_back({nullptr, id, Kind::TextInfo});
        k.push_back({"TCMP", "TCP", Kind::TextInfo});
        k.push_back({"TSO2", "TS2", Kind::TextInfo});
        k.push_back({"GRP1", "GP1", Kind::TextInfo});
        for (const char* id : {"WCOM", "WCOP", "WOAF", "WOAR", "WOAS", "WORS", "WPAY", "WPUB", "WFED"})
            k.push_back({id, nullptr, Kind::Url});
        for (const char* id : {"WAF", "WAR", "WAS", "WCM", "WCP", "WPB", "WFD"}) k.push_back({nullptr, id, Kind::Url});
        // Paired ids share a layout, so one kind serves both. Where the layouts differ the ids get
        // separate rows, as APIC with its MIME type and PIC with its three-letter format do.
        const FrameKind others[] = {
            {"TXXX", "TXX", Kind::UserText}, {"WXXX", "WXX", Kind::UserUrl},  {"COMM", "COM", Kind::EncLang},
            {"USLT", "ULT", Kind::EncLang},  {"IPLS", "IPL", Kind::People},   {"SYLT", "SLT", Kind::Syllables},
            {"USER", nullptr, Kind::TermsOfUse}, {"UFID", "UFI", Kind::Ufid}, {"AENC", "CRA", Kind::Aenc},
            {"APIC", nullptr, Kind::Apic},   {"GEOB", "GEO", Kind::Geob},     {"PCNT", "CNT", Kind::Counter},
            {"POPM", "POP", Kind::Popm},     {"LINK", "LNK", Kind::Link},     {"POSS", nullptr, Kind::Poss},
            {"OWNE", nullptr, Kind::Owne},   {"COMR", nullptr, Kind::Comr},   {"ENCR", nullptr, Kind::Simple},
            {"GRID", nullptr, Kind::Simple}, {"PRIV", nullptr, Kind::Priv},   {"ETCO", "ETC", Kind::Etco},
            {"MLLT", "MLL", Kind::Mllt},     {"RVA2", nullptr, Kind::Rva2},   {"EQU2", nullptr, Kind::Equ2},
            {"RVRB", "REV", Kind::Rvrb},     {"RBUF", "BUF", Kind::Rbuf},     {"SEEK", nullptr, Kind::Seek},
            {"ASPI", nullptr, Kind::Aspi},   {"EQUA", "EQU", Kind::Equa},     {"RVAD", "RVA", Kind::Rvad},
            {nullptr, "PIC", Kind::Pic},     {"CHAP", nullptr, Kind::Chapter}, {"CTOC", nullptr, Kind::Toc},
            // Ids the filter passes over.
            {"MCDI", "CRM", Kind::Skipped},  {"SYTC", "MCI", Kind::Skipped},  {"SIGN", "STC", Kind::Skipped},
            {"PCST", "XYZ", Kind::Skipped},  {"XYZ1", nullptr, Kind::Skipped},
        };
        k.insert(k.end(), std::begin(others), std::end(others));
        return k;
    }();
    return kinds;
}

NamedFile whole(std::string name, Bytes bytes, bool truncate = true) {
    return {std::move(name), std::move(bytes), truncate};
}

}  // namespace

std::vector<NamedFile> generatedFiles() {
    std::vector<NamedFile> files;
    const Bytes trailer = v1({"Title", "Artist", "Album", "1999", "Comment", 7, 13});

    // One tag per frame kind, version and encoding, with audio and a trailer after it.
    for (int version : {2, 3, 4}) {
        for (const FrameKind& k : frameKinds()) {
            const char* id = version == 2 ? k.id3 : k.id4;
            if (!id) continue;
            // All four encodings are built in each version, although ID3v2.2 and ID3v2.3 define
            // just 0 and 1. TIT2 gives v3-TIT2-enc0 to v3-TIT2-enc3, PCNT the single v3-PCNT.
            const int encodings = hasEncoding(k.kind) ? 4 : 1;
            for (int e = 0; e < encodings; ++e) {
                std::string name = "v" + std::to_string(version) + "-" + id;
                if (hasEncoding(k.kind)) name += "-enc" + std::to_string(e);
                Bytes body = bodyOf(k.kind, uint8_t(e), version);
                files.push_back(whole(name, join(tag(version, frame(id, body), padding(6)), audio(24), trailer)));
            }
        }
    }

    // Whole-file shapes.
    files.push_back(whole("trailer-only", trailer));
    files.push_back(whole("trailer-v1.0", v1({"T", "A", "B", "2000", "A comment of thirty characters"})));
    // Tags of versions 2, 9, 3 and 4 follow one another. A reader has to step over the version 9
    // tag by its size to find the two behind it, which both start with an extended header.
    files.push_back(whole("chain-of-tags",
                          join(tag(2, text("TT2", "A"), frame("PIC", {1, 2})), tag(9, text("TIT2", "x")),
                               tag(TagShape(3).extendedHeader(6), text("TIT2", "B"), frame("XXXX", {}),
                                   text("TALB", "C")),
                               tag(TagShape(4).extendedHeader(12), text("TPE1", "D"), padding(5)), audio(30),
                               trailer)));
    files.push_back(whole("empty-tag", join(tag(3), audio(20))));
    files.push_back(whole("unsynchronised-flag", tag(TagShape(3).unsynchronised(), text("TIT2", "\xFF\x00Song"))));
    files.push_back(whole("extended-header-past-tag",
                          join(tag(TagShape(4).extendedHeaderBytes(synchsafe32(400)), text("TIT2", "A")), audio(8))));
    // As a signed 32-bit number 0xFFFFFFF0 is -16, so a position advanced by it in signed
    // arithmetic would move backwards.
    files.push_back(whole("extended-header-backwards",
                          join(tag(TagShape(3).extendedHeaderBytes(be32(0xFFFFFFF0u)), text("TIT2", "A")), audio(8))));
    // The first frame takes 12 bytes: a header of 10, the encoding byte and one letter. A tag size
    // of 13 therefore leaves one byte of the TPE1 header inside the tag.
    files.push_back(whole("frame-past-tag-end",
                          join(tag(TagShape(3).withSize(13), text("TIT2", "A"), text("TPE1", "BBBB")), audio(40))));
    files.push_back(whole("negative-frame-size", tag(3, frameWithSize("TIT2", {0x80, 0, 0, 0}, {0, 'A'}),
                                                     text("TPE1", "B"))));
    files.push_back(whole("frame-cut-short", tag(3, frameWithSize("PRIV", be32(1000), latin("owner") + counting(4)))));
    files.push_back(whole("frame-claims-a-megabyte",
                          tag(4, text("TIT2", "A"), frameWithSize("COMM", synchsafe32(1 << 20),
                                                                  Bytes{1} + bytesOf("eng") + encode(1, U"D")))));
    files.push_back(whole("large-picture", join(tag(3, frame("APIC", Bytes{0} + latin("image/jpeg") + Bytes{3} +
                                                                        latin("Front") + counting(20000))),
                                                audio(16), trailer)));
    // With the encoding byte the body is 16384 bytes, whose synchsafe size is 00 01 00 00. The
    // next file's 16383 is 00 00 7F 7F, the largest that fits in two size bytes.
    files.push_back(whole("text-of-16384-bytes",
                          tag(4, frame("TIT2", Bytes{0} + Bytes(16383, 'L')), text("TPE1", "B")), false));
    files.push_back(whole("text-of-16383-bytes",
                          tag(4, frame("TIT2", Bytes{0} + Bytes(16382, 'S')), text("TPE1", "B")), false));
    // Damaged and ID3v2.4 shapes that the filter reads as written.
    const Bytes withFF = Bytes{1, 0xFF, 0xFE, 'S', 0, 0xFF, 0x00, 'g', 0};  // a UTF-16 title holding FF bytes
    const Bytes bigPicture = Bytes{0} + latin("image/png") + Bytes{3} + latin("c") + Bytes(300, 0xFF);
    // The tag is put together first and unsynchronised as a whole, so its frame sizes are computed
    // from the bytes before the extra zeros go in. Version 4 below does it the other way round,
    // frame by frame.
    files.push_back(whole("unsynchronised-v3",
                          join(unsynchronisedTag(tag(3, frame("TIT2", withFF), frame("APIC", bigPicture),
                                                     frame("PRIV", latin("o") + Bytes(20, 0xFF)), text("TPE1", "B"))),
                               audio(16), trailer)));
    files.push_back(whole("unsynchronised-v2", unsynchronisedTag(tag(2, frame("TT2", withFF), text("TP1", "B")))));
    // Each of the 2000 pairs FF 00 needs an inserted 0, so this data grows by half, from 4000 to
    // 6000 bytes. The title behind it claims a megabyte and has two bytes, the last an FF.
    files.push_back(whole("unsynchronised-ff-00-pairs",
                          unsynchronisedTag(tag(3, frame("PRIV", latin("o") + [] {
                                                    Bytes pairs;
                                                    for (int i = 0; i < 2000; ++i) pairs.insert(pairs.end(), {0xFF, 0x00});
                                                    return pairs;
                                                }()),
                                                frameWithSize("TIT2", be32(1u << 20), Bytes{0, 0xFF})))));
    // The 0 between the tag and the trailer belongs to neither, yet it comes after a tag whose
    // last content byte is FF.
    files.push_back(whole("unsynchronised-ends-in-ff",
                          join(unsynchronisedTag(tag(3, text("TIT2", "A"), frame("TPE1", Bytes{0, 'B', 0xFF}))),
                               Bytes{0x00}, trailer)));
    // Version 4 flags: 0x40 puts a group byte first, 0x01 a 4-byte synchsafe data length, 0x02
    // marks unsynchronised data, 0x08 compression and 0x04 encryption. TCOM with 0x41 has both
    // prefixes in that order: group 7, length 3, then the three bytes of encoding 0 and "Co".
    files.push_back(whole("v4-frame-flags",
                          join(tag(4, withFormatFlags(frame("TIT2", unsynchronised(withFF)), 0x02),
                                   withFormatFlags(frame("TPE1", synchsafe32(5) + Bytes{0, 'A', 0xFF, 0, 'x'}), 0x03),
                                   withFormatFlags(frame("TALB", Bytes{7, 0} + latin("Al")), 0x40),
                                   withFormatFlags(frame("TCOM", Bytes{7} + synchsafe32(3) + Bytes{0} + bytesOf("Co")), 0x41),
                                   withFormatFlags(text("TCON", "zipped"), 0x08), withFormatFlags(text("TENC", "x"), 0x04)),
                               audio(8))));
    files.push_back(whole("v4-tag-unsynchronised",
                          [&] {
                              Bytes t = tag(4, frame("TIT2", unsynchronised(withFF)), text("TPE1", "B"));
                              // Byte 5 of the tag header holds the tag's flags, and 0x80 is
                              // unsynchronisation. It is set after building, so the frame size
                              // already counts the inserted zeros, as version 4 requires.
                              t[5] |= 0x80;
                              return t;
                          }()));
    // Version 3 places its flags differently: 0x80 is compression, 0x40 encryption and 0x20
    // grouping, so 0x40 means something else here than in version 4. The 9 before the title's
    // encoding byte is the group. TCOM comes last to show that the walk goes on.
    files.push_back(whole("v3-grouped-and-hidden",
                          tag(3, withFormatFlags(frame("TIT2", Bytes{9, 0} + latin("G")), 0x20),
                              withFormatFlags(text("TPE1", "zipped"), 0x80), withFormatFlags(text("TALB", "secret"), 0x40),
                              text("TCOM", "C"))));
    // Sizes in a version 4 tag written as plain numbers. The picture has 1 + 11 + 1 + 2 + 250 =
    // 265 bytes, 00 00 01 09, which would also read as a synchsafe 137, so the bytes alone don't
    // settle it. The title's 200 is 0xC8, whose top bit no synchsafe size has.
    files.push_back(whole("v4-plain-sizes", [&] {
        const Bytes picture = Bytes{0} + latin("image/jpeg") + Bytes{3} + latin("c") + counting(250);
        return join(tag(4, frameWithSize("APIC", be32(uint32_t(picture.size())), picture),
                        frameWithSize("TIT2", be32(200), Bytes{0} + Bytes(199, 'p')), text("TPE1", "B"), padding(8)),
                    trailer);
    }()));
    // Flag 0x40 announces an extended header, but the first frame starts at once, so the letters
    // TIT2 stand where the header's size would be.
    files.push_back(whole("extended-flag-without-header",
                          join(tag(TagShape(3).withFlags(0x40), text("TIT2", "A"), text("TPE1", "B")), trailer)));
    // The explicit length 4 keeps the trailing zero in the id; built from the literal alone, the
    // string would end before it. The link body also names its frame with a three-character id.
    files.push_back(whole("v2-ids-in-v3", tag(3, text(std::string("TP1\0", 4), "P"), text(std::string("TAL\0", 4), "A"),
                                               frame(std::string("LNK\0", 4), bytesOf("TT2") + latin("u") + bytesOf("i")))));
    // Encoding 1 without a byte order mark, once as 'H' 0 and once as 0 'H', so the order can only
    // be told from the zeros. Encoding 2 is big-endian by definition, which makes 'H' 0 the unit
    // 0x4800.
    files.push_back(whole("unmarked-little-endian-utf16",
                          tag(3, frame("TIT2", Bytes{1, 'H', 0, 'i', 0}), frame("TPE1", Bytes{1, 0, 'H', 0, 'i'}),
                              frame("TALB", Bytes{2, 'H', 0}))));
    // At 126 bytes the file is two short of a whole trailer, so the letters TAG inside it cannot
    // begin one.
    files.push_back(whole("short-stream-reading-TAG", [] {
        Bytes b(126, 'x');
        b[10] = 'T', b[11] = 'A', b[12] = 'G';
        return b;
    }()));
    // What a file holds and the filter once lost.
    files.push_back(whole("trailer-stale-bytes-and-padding", [] {
        Bytes t = v1({"Skupinove foto", "Artist   ", "Album" + std::string(25, ' '), "99 ", "   ", 3, 12});
        const Bytes left = {0x1C, 0x06, 'Q', 0xF8, 'x', 0, 'y'};
        // The title field starts at byte 3 and its text has 14 characters. Copying to index 15
        // leaves one byte behind the text untouched and puts the leftovers after it.
        std::copy(left.begin(), left.end(), t.begin() + 3 + 15);
        t[97 + 1] = 0, t[97 + 2] = 'z';  // a comment of spaces with bytes behind its 0
        return t;
    }()));
    files.push_back(whole("id3v2.2-homes-and-names",
                          join(tag(2, frame("PIC", Bytes{1} + bytesOf("JPG") + Bytes{3} + encode(1, U"d") + counting(300)),
                                   frame("RVA", Bytes{3, 0x10} + counting(9)), text("TSA", "a"), text("TCP", "1"),
                                   text("TS2", "b"), text("GP1", "g"), text("TQQ", "q"), frame("CRM", counting(8))),
                               audio(16), trailer)));
    // Version 2 ids filled up to four bytes in a version 3 tag. The picture keeps the version 2
    // body as well, with a three-letter format instead of a MIME type.
    files.push_back(whole("padded-v2-ids-with-homes",
                          tag(3, frame(std::string("PIC\0", 4), Bytes{0} + bytesOf("PNG") + Bytes{0, 0} + counting(8)),
                              text(std::string("TCP\0", 4), "1"), text(std::string("TQQ\0", 4), "q"),
                              text(std::string("MCI\0", 4), "m"))));
    files.push_back(whole("chapters-hostile", [] {
        std::vector<TagItem> items;
        // An embedded frame claiming past its chapter; a count past the body;
        // a chapter of many tiny embedded frames; a picture before the title
        // large enough for a host block; a table of contents holding a chapter.
        items.push_back(frame("CHAP", latin("a") + counting(16) + bytesOf("TIT2") + Bytes{0x7F, 0x7F, 0x7F, 0x7F, 0, 0, 0} +
                                          bytesOf("Cut")));
        // The count byte says 255 children and a single id follows.
        items.push_back(frame("CTOC", latin("t") + Bytes{0, 255} + latin("c1")));
        Bytes many = latin("m") + counting(16);
        // Each embedded frame takes 12 bytes, a header of 10 and a body of 2, so 300 of them add
        // 3600 bytes, PRIV and TIT2 by turns.
        for (int i = 0; i < 300; ++i) many = many + embedded(4, i % 2 ? "TIT2" : "PRIV", Bytes{0, 'x'});
        items.push_back(frame("CHAP", many));
        items.push_back(frame("CHAP", latin("big") + counting(16) +
                                          embedded(4, "APIC", Bytes{0} + latin("image/jpeg") + Bytes{3, 0} + counting(20000)) +
                                          embedded(4, "TIT2", Bytes{3} + latin("After") + bytesOf("x"))));
        // Three levels deep: the table of contents holds a chapter, which holds a title.
        items.push_back(frame("CTOC", latin("t") + Bytes{3, 1} + latin("c") +
                                          embedded(4, "CHAP", latin("c") + counting(16) + embedded(4, "TIT2", Bytes{0, 'n'}))));
        items.push_back(withFormatFlags(frame("CHAP", latin("z") + counting(16)), 0x08));
        items.push_back(text("TPE1", "B"));
        return join(tagOf(TagShape(4), items), audio(8));
    }()));
    // Tags at the end: appended ID3v2.4 tags with footers, APE tags of every
    // item type, before and after the trailer, and sizes that do not fit.
    const Bytes endTitle = withFooter(tag(4, text("TIT2", "End"), frame("TXXX", Bytes{3} + latin("k") + latin("v", false))));
    // Item flags 2 and 4 mark binary data and an external link; the rest are UTF-8 text. Artist
    // holds two values parted by a 0, and the cover starts with a file name ended by a 0.
    const Bytes apeAll = apeTag({}, {apeText("Title", "Caf\xC3\xA9"), ApeItem{"Artist", latin("A") + latin("B", false)},
                                     ApeItem{"Cover Art (Front)", latin("c.jpg") + counting(600), 2},
                                     ApeItem{"Link", latin("http://x/", false), 4}, apeText("Empty", "")});
    files.push_back(whole("end-appended-after-trailer", join(tag(3, text("TIT2", "Front")), audio(40), trailer, endTitle)));
    files.push_back(whole("end-ape-appended-trailer", join(audio(40), apeAll, endTitle, trailer)));
    // Lyrics3v2 fields are a three-letter id, five digits of size and the data: IND with 2 bytes
    // "00", then EAL with 3 bytes "Alb". A wrong digit would misplace the field after it.
    files.push_back(whole("end-apev1-lyrics-trailer",
                          join(audio(40), apeTag(ApeShape{1000, false}, {apeText("Genre", "Rock")}),
                               lyrics3v2("IND0000200EAL00003Alb"), trailer)));
    files.push_back(whole("end-footer-flag-at-start", join(withFooter(tag(4, text("TIT2", "A"))), tag(3, text("TPE1", "B")),
                                                           audio(40))));
    files.push_back(whole("end-hostile-sizes", [&] {
        ApeItem huge = apeText("Huge", "x");
        // Adding 16 or more to 0x7FFFFFF0 passes the largest signed 32-bit number. The footer's
        // 0x0FFFFFFF below is the largest size that 28 synchsafe bits can hold.
        huge.sizeField = 0x7FFFFFF0u;
        return join(audio(40), apeTag(ApeShape{2000, true, 0xFFFFFFFFu}, {apeText("One", "1"), huge}),
                    withFooter(tag(4, text("TIT2", "X")), 0x0FFFFFFF), trailer);
    }()));
    // Rows without a four-character id are left out, and the bodies are made for version 3 to
    // match the tag, as embedded frame sizes depend on it.
    files.push_back(whole("all-kinds-v3", [] {
        std::vector<TagItem> items;
        for (const FrameKind& k : frameKinds())
            if (k.id4) items.push_back(frame(k.id4, bodyOf(k.kind, 1, 3)));
        return tagOf(TagShape(3), items);
    }()));
    return files;
}

// Corpus files leave truncate at its default of true, so they are swept at each length like most
// generated ones.
std::vector<NamedFile> sweepFiles() {
    std::vector<NamedFile> files = generatedFiles();
    for (const std::string& path : corpusFiles()) files.push_back({"corpus/" + path, corpusFile(path)});
    return files;
}

}  // namespace robustness
