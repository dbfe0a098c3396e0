// Compressed frames read as the same frames stored plainly, and frames that
// claim past their tag read as the same frames cut at the tag's end. Each
// file is read one-shot, stopped after every frame in fresh instances and
// with every host block refused, its calls compared with those of the
// reference file under the same host and its work checked against the
// linear bound.
#include <gtest/gtest.h>

#include <random>

#include "invariants.h"
#include "render_support.h"
#include "tag_builder.h"
#include "zlib_oracle.h"

using namespace rendertest;
using namespace testhost;
using namespace tagbuilder;

namespace {

const HostBehaviour kHosts[] = {HostBehaviour{}, HostBehaviour{}.stoppingEvery(1).resumingFresh(),
                                HostBehaviour{}.refusingBlocks()};

// Letters in no order a compressor finds much in: the calls stay within the
// linear bound of the compressed file's size.
Bytes letters(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& c : b) c = uint8_t('a' + rng() % 26);
    return b;
}
Bytes noise(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& c : b) c = uint8_t(rng());  // FF bytes among them: unsynchronisation has work to do
    return b;
}

struct Family {
    std::string name;
    std::string id;
    Bytes body;
};
std::vector<Family> families(int version) {
    const Bytes chapterTitle = frame("TIT2", Bytes{0} + str("Chapter one")).serialise(version);
    return {
        {"text", "TIT2", Bytes{0} + letters(300, 1)},
        {"empty text", "TIT2", {}},
        {"user text", "TXXX", Bytes{0} + cstr("desc") + letters(200, 2)},
        {"comment", "COMM", Bytes{1} + str("eng") + le16z(u"d\u00e9sc") + le16(u"comment \u20ac")},
        {"lyrics in workBuffer past its free room", "USLT", Bytes{0} + str("eng") + cstr("") + letters(12000, 3)},
        {"lyrics in a host block", "USLT", Bytes{3} + str("eng") + cstr("") + letters(40000, 4)},
        {"picture", "APIC", Bytes{0} + cstr("image/png") + Bytes{3} + cstr("cover") + noise(60000, 5)},
        {"object", "GEOB", Bytes{0} + cstr("application/x") + cstr("f.bin") + cstr("desc") + noise(3000, 6)},
        {"URL", "WOAF", str("http://example.com/") + letters(100, 7)},
        {"chapter", "CHAP", cstr("ch1") + be32(0) + be32(1000) + be32(~0u) + be32(~0u) + chapterTitle},
    };
}

struct Variant {
    std::string name;
    int version;
    std::optional<uint8_t> group;
    bool unsynchronised;  // version 3: the whole tag; version 4: the frame
};
const Variant kVariants[] = {
    {"version 3", 3, {}, false},           {"version 3, grouped", 3, uint8_t(0x81), false},
    {"version 3, unsynchronised tag", 3, {}, true}, {"version 4", 4, {}, false},
    {"version 4, grouped", 4, uint8_t(0xFF), false}, {"version 4, unsynchronised", 4, {}, true},
    {"version 4, grouped and unsynchronised", 4, uint8_t(7), true},
};

// The frame between two others, in a tag, with a trailer after it.
Bytes fileAround(const Variant& v, const TagItem& middle) {
    Bytes t = tag(v.version, text("TIT2", "Before"), middle, text("TPE1", "After"));
    if (v.version == 3 && v.unsynchronised) t = unsynchronisedTag(t);
    return join(t, audio(100), v1({"T"}));
}

TagItem plainFrame(const Variant& v, const Family& f) {
    if (v.version == 3) {
        TagItem item = frame(f.id, v.group ? Bytes{*v.group} + f.body : f.body);
        return v.group ? withFormatFlags(item, 0x20) : item;
    }
    const Bytes body = v.unsynchronised ? unsynchronised(f.body) : f.body;
    TagItem item = frame(f.id, v.group ? Bytes{*v.group} + body : body);
    return withFormatFlags(item, uint8_t((v.group ? 0x40 : 0) | (v.unsynchronised ? 0x02 : 0)));
}

// The calls of a file under each host, checked.
std::vector<std::vector<std::string>> tracesOf(const Bytes& file, const std::string& label) {
    std::vector<std::vector<std::string>> traces;
    for (const HostBehaviour& host : kHosts) {
        const CheckedSession run = runChecked(file, host);
        EXPECT_TRUE(run.ok()) << label << ", " << host.describe() << ": " << run.report();
        traces.push_back(run.result.trace());
    }
    return traces;
}

TEST(CompressedFrames, ReadAsTheSameFrameStoredPlainly) {
    for (const Variant& v : kVariants) {
        for (const Family& f : families(v.version)) {
            const std::string name = f.name + ", " + v.name;
            const auto expected = tracesOf(fileAround(v, plainFrame(v, f)), name + ", stored plainly");
            for (int level = 0; level <= 9; ++level) {
                const std::string label = name + ", level " + std::to_string(level);
                const Compression c{zlibCompress(f.body, level), uint32_t(f.body.size()), v.group,
                                    v.version == 4 && v.unsynchronised};
                const auto traces = tracesOf(fileAround(v, compressedFrame(f.id, c)), label);
                for (size_t h = 0; h < traces.size(); ++h)
                    EXPECT_EQ(traces[h], expected[h]) << label << ", " << kHosts[h].describe();
            }
        }
    }
}

// A damaged stream: the frame is passed over, unnumbered, as an encrypted
// frame of the same size is; the frames around it are read.
TEST(CompressedFrames, DamagedStreamsArePassedOver) {
    const Variant& v3 = kVariants[0];
    for (const Family& f : families(3)) {
        if (f.body.size() > 16383) continue;  // held in workBuffer: inflated whole before anything goes out
        const Bytes z = zlibCompress(f.body, 6);
        const uint32_t size = uint32_t(f.body.size());
        Bytes flipped = z;
        flipped[z.size() / 2] ^= 0x10;
        Bytes badChecksum = z;
        badChecksum.back() ^= 1;
        const std::vector<std::pair<std::string, Compression>> damaged = {
            {"cut", {Bytes(z.begin(), z.end() - 7), size, {}}},
            {"bit-flipped", {flipped, size, {}}},
            {"wrong checksum", {badChecksum, size, {}}},
            {"stated a byte short", {z, size - 1, {}}},
            {"stated a byte long", {z, size + 1, {}}},
            {"stated past what the stream can give", {z, uint32_t(z.size()) * 1033, {}}},
            {"stated 2^28", {z, 1u << 28, {}}},
        };
        for (const auto& [how, c] : damaged) {
            const std::string label = f.name + ", " + how;
            // The same bytes, encrypted instead: passed over as they always were.
            TagItem encrypted = frame(f.id, be32(c.inflatedSize) + c.stream);
            const auto expected = tracesOf(fileAround(v3, withFormatFlags(encrypted, 0x40)), label + ", encrypted");
            const auto traces = tracesOf(fileAround(v3, compressedFrame(f.id, c)), label);
            for (size_t h = 0; h < traces.size(); ++h)
                EXPECT_EQ(traces[h], expected[h]) << label << ", " << kHosts[h].describe();
        }
    }
}

// A large body damaged past what its layout reads: what is read goes out,
// nothing past it is inflated, and the work stays linear.
TEST(CompressedFrames, ACoverIsInflatedOnlyAsFarAsItsDescription) {
    const Variant& v3 = kVariants[0];
    const Family cover = families(3)[6];
    Bytes z = zlibCompress(cover.body, 6);
    for (size_t i = z.size() / 2; i < z.size(); ++i) z[i] = 0xA5;  // the second half is no deflate data
    const Bytes file = fileAround(v3, compressedFrame(cover.id, {z, uint32_t(cover.body.size()), {}}));
    const auto expected = tracesOf(fileAround(v3, plainFrame(v3, cover)), "cover stored plainly");
    const auto traces = tracesOf(file, "cover damaged past its description");
    for (size_t h = 0; h < traces.size(); ++h) EXPECT_EQ(traces[h], expected[h]) << kHosts[h].describe();
    services().reset();
    runFile(file, "cover damaged past its description, one-shot");
    EXPECT_EQ(bodyBlocks(), std::vector<uint32_t>{}) << "no block for a body read only as far as its description";
}

// Claimed past the tag's end by 1, 11 and 2^28 bytes (as far as the
// version's size field reaches): the same calls as the frame cut at the end,
// the tag stored plainly or, in ID3v2.2 and 2.3, unsynchronised as a whole.
TEST(FramesPastTheirTag, ReadAsTheSameFrameCutAtTheTagsEnd) {
    for (const auto& [version, unsync] : {std::pair{2, false}, {2, true}, {3, false}, {3, true}, {4, false}}) {
        const auto stored = [unsync = unsync](const Bytes& t) { return unsync ? unsynchronisedTag(t) : t; };
        for (const Family& f : families(version == 2 ? 3 : version)) {
            if (version == 2 && f.id != "TIT2" && f.id != "COMM") continue;
            const std::string id = version == 2 ? (f.id == "TIT2" ? "TT2" : "COM") : f.id;
            const uint32_t largest = version == 2 ? 0xFFFFFF : version == 4 ? 0x0FFFFFFF : 0xFFFFFFFF;
            const Bytes next = tag(version, text(version == 2 ? "TP1" : "TPE1", "Next"));
            const Bytes cut = join(stored(tag(version, frame(id, f.body))), next, v1({"T"}));
            const std::string name = f.name + ", version " + std::to_string(version) + (unsync ? ", unsynchronised" : "");
            const auto expected = tracesOf(cut, name + ", ending at the tag's end");
            for (uint64_t past : {uint64_t(1), uint64_t(11), uint64_t(1) << 28}) {
                const uint64_t claimed64 = f.body.size() + past;
                const uint32_t claimed = uint32_t(claimed64 < largest ? claimed64 : largest);
                const Bytes sizeField = version == 2 ? be24(claimed) : version == 3 ? be32(claimed) : synchsafe32(claimed);
                const Bytes file = join(stored(tag(TagShape(version).withSize(uint32_t(f.body.size()) + (version == 2 ? 6 : 10)),
                                                   frameWithSize(id, sizeField, f.body))),
                                        next, v1({"T"}));
                const std::string label = name + ", claiming " + std::to_string(past) + " past";
                const auto traces = tracesOf(file, label);
                for (size_t h = 0; h < traces.size(); ++h)
                    EXPECT_EQ(traces[h], expected[h]) << label << ", " << kHosts[h].describe();
            }
        }
    }
}

}  // namespace
