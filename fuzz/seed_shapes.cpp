#include "seed_shapes.h"

namespace fuzzshapes {

using namespace tagbuilder;

namespace {

// UTF-16 units of `count` letters cycling through a-z, a surrogate pair
// (U+1F600) after every `pairEvery` letters, in either byte order.
Bytes utf16Text(size_t count, size_t pairEvery, bool little) {
    Bytes out;
    auto unit = [&](uint16_t u) {
        out.push_back(uint8_t(little ? u : u >> 8));
        out.push_back(uint8_t(little ? u >> 8 : u));
    };
    for (size_t i = 0; i < count; ++i) {
        unit(uint16_t('a' + i % 26));
        if (pairEvery && i % pairEvery == pairEvery - 1) {
            unit(0xD83D);
            unit(0xDE00);
        }
    }
    return out;
}

const Bytes bomLe{0xFF, 0xFE}, zeroUnit{0, 0};

// A marked little-endian string of `count` letters, terminated.
Bytes marked(size_t count, size_t pairEvery = 0) { return bomLe + utf16Text(count, pairEvery, true) + zeroUnit; }

}  // namespace

std::vector<robustness::NamedFile> shapeSeeds() {
    const Bytes trailer = v1({"Title", "Artist"});
    std::vector<robustness::NamedFile> files;
    auto add = [&](const char* name, Bytes bytes) { files.push_back({name, std::move(bytes), false}); };

    // Bodies larger than the work buffer, in the frame kinds whose text a
    // refused block cuts.
    add("shape-large-utf16-title-v3",
        tag(3, frame("TIT2", Bytes{1} + bomLe + utf16Text(9000, 700, true)), text("TPE1", "B")));
    add("shape-large-utf16-artist-v4-be", tag(4, frame("TPE1", Bytes{2} + utf16Text(8600, 500, false)), padding(4)));
    add("shape-large-utf8-album-v4", tag(4, frame("TALB", Bytes{3} + Bytes(17000, 'u'))));
    add("shape-large-comment-utf16",
        join(tag(3, frame("COMM", Bytes{1} + bytesOf("eng") + marked(6) + marked(10000, 900))), trailer));
    add("shape-large-lyrics-utf16", tag(3, frame("USLT", Bytes{1} + bytesOf("eng") + marked(3) + marked(8800, 300))));
    add("shape-large-user-text-v4", tag(4, frame("TXXX", Bytes{1} + marked(4) + marked(8700, 1000))));
    add("shape-large-people-list", tag(3, [] {
            Bytes body{1};
            for (int i = 0; i < 170; ++i) body = body + marked(24) + marked(26, 11);
            return frame("IPLS", body);
        }()));
    add("shape-large-synced-lyrics", tag(3, [] {
            Bytes body = Bytes{1} + bytesOf("eng") + Bytes{2, 1} + marked(3);
            for (uint32_t i = 0; i < 640; ++i) body = body + marked(11, 5) + be32(i * 100);
            return frame("SYLT", body);
        }()));
    add("shape-large-single-byte-lyrics", tag(2, frame("ULT", Bytes{0} + bytesOf("eng") + Bytes{'d', 0} + Bytes(17500, 'l'))));

    // Chains of tags: sizes that one tag gets wrong move the walk over the next.
    add("shape-tag-then-extended-header",
        join(tag(3, text("TALB", "Al"), text("TCOM", "Co")), tag(TagShape(3).extendedHeader(6), text("TIT2", "T")),
             trailer));
    add("shape-v4-tag-then-extended-header",
        join(tag(4, text("TALB", "Al")), tag(TagShape(4).extendedHeader(6), text("TIT2", "T")), audio(16)));
    add("shape-unsynchronised-v4-then-tag",
        join(tag(TagShape(4).unsynchronised(), text("TIT2", "T"), frame("PCNT", {0, 0, 1, 2})),
             tag(4, text("TPE1", "P")), trailer));
    add("shape-unsynchronised-v2-chain", join(unsynchronisedTag(tag(2, text("TT2", "A"))),
                                              unsynchronisedTag(tag(2, text("TP1", "B"))),
                                              unsynchronisedTag(tag(2, text("TAL", "C")))));
    add("shape-v4-data-length-and-group",
        tag(4, withFormatFlags(frame("TIT2", synchsafe32(3) + Bytes{0, 'A', 'B'}), 0x01),
            withFormatFlags(frame("COMM", Bytes{9} + synchsafe32(9) + Bytes{1} + bytesOf("eng") + marked(1)), 0x41),
            text("TPE1", "B")));
    // An ID3v2.4 size whose two readings differ, near the tag's end.
    add("shape-v4-size-near-tag-end", tag(4, frameWithSize("TIT2", {0, 0, 1, 0}, Bytes{0} + Bytes(127, 't')), padding(3)));
    // Tags at the end: an appended ID3v2.4 tag after the trailer, an APE tag
    // of every item type before an appended tag and the trailer, APEv1 before
    // a Lyrics3v2 block, and a tag at the start with the footer flag.
    const Bytes appended = withFooter(tag(4, text("TIT2", "End"), frame("TPE1", Bytes{3} + bytesOf("A") + Bytes{0} + bytesOf("B"))));
    add("shape-end-appended-after-trailer", join(tag(3, text("TIT2", "T")), audio(64), trailer, appended));
    add("shape-end-ape-appended-trailer",
        join(audio(64),
             apeTag({}, {apeText("Title", "T\xC3\xA9"), ApeItem{"Cover Art (Front)", bytesOf("c.jpg") + Bytes{0, 0xFF, 0xD8}, 2},
                         ApeItem{"Link", bytesOf("http://x/"), 4}, ApeItem{"Multi", bytesOf("a") + Bytes{0} + bytesOf("b")}}),
             appended, trailer));
    add("shape-end-apev1-lyrics", join(audio(64), apeTag(ApeShape{1000, false}, {apeText("Artist", "P")}),
                                       lyrics3v2("IND0000200EAL00001A"), trailer));
    // An appended tag before one longer than a run: what lies before the
    // long one is read once its header is found.
    add("shape-end-appended-before-one-longer-than-a-run",
        join(audio(64), appended, withFooter(tag(4, text("TIT2", std::string(5000, 'L')))), trailer));
    add("shape-end-footer-flag-at-start", join(withFooter(tag(4, text("TIT2", "A"))), tag(4, text("TPE1", "B")), audio(32)));
    return files;
}

}  // namespace fuzzshapes
