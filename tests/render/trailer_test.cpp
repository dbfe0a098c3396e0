// The ID3v1 trailer: seven fields under the numbers of the matching ID3v2
// frames, the ID3v1.1 track, decimal track and genre numbers, tag ids that
// count on from the ID3v2 frames, and a trailer the stream cuts short.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "render_support.h"

using namespace testhost;
using namespace rendertest;

namespace {

// The 128-byte trailer: "TAG", then 125 read bytes set by `fill` (index 0 is
// the first byte after the marker).
Bytes trailerWith(const std::function<void(uint8_t*)>& fill) {
    Bytes out(128, 0);
    out[0] = 'T', out[1] = 'A', out[2] = 'G';
    fill(out.data() + 3);
    return out;
}

struct Fields {
    Out title, artist, album, year, comment;
    std::optional<Out> track;
    Out genre;
};

// The trailer's properties, numbered on from the tag id of the last frame
// before them, so that no two properties of a file share a tag id.
Out trailerOut(int last, const Fields& f) {
    const int first = last + 1;
    Out out;
    out.property(first, 118, f.title).property(first + 1, 132, f.artist).property(first + 2, 105, f.album);
    out.property(first + 3, 150, f.year).property(first + 4, 80, f.comment);
    int next = first + 5;
    if (f.track) out.property(next++, 139, *f.track);
    return out.property(next, 108, f.genre);
}

struct TrailerRun {
    std::vector<std::string> trace;
    int32_t frameIndex = 0;
};

// A session that also reports frameIndex after the end break; the stream
// delivers at most `readChunk` bytes per Read.
TrailerRun runTrailer(const Bytes& file, uint32_t readChunk = UINT32_MAX) {
    TrailerRun result;
    Recorder recorder;
    MemoryStream stream(file);
    stream.maxReadChunk = readChunk;
    Instance instance(recorder);
    EXPECT_EQ(instance.open(stream), 0);
    instance.section(stream);
    for (int reads = 0; recorder.endBreaks == 0 && reads < 100; ++reads) instance.read(stream);
    EXPECT_EQ(recorder.endBreaks, 1);
    result.frameIndex = instance.getData().frameIndex;
    instance.close(stream);
    result.trace = recorder.trace();
    return result;
}

struct TrailerCase {
    std::string name;
    Bytes trailer;
    Fields fields;
};

TEST(Trailer, FieldsTrackAndGenre) {
    const std::string letters30 = "abcdefghijklmnopqrstuvwxyz1234";
    const std::vector<TrailerCase> cases = {
        {"ID3v1.1 with every field", v1({"Title", "Artist", "Album", "2001", "Comment", 7, 17}),
         {Out().chars("Title"), Out().chars("Artist"), Out().chars("Album"), Out().chars("2001"), Out().chars("Comment"),
          Out().chars("7"), Out().chars("17")}},
        {"ID3v1 with a 30-byte comment", v1({"T", "A", "B", "1999", letters30}),
         {Out().chars("T"), Out().chars("A"), Out().chars("B"), Out().chars("1999"), Out().chars(letters30), std::nullopt,
          Out()}},
        // What an earlier, longer value left behind its 0 byte is not text.
        {"the first 0 byte ends a field", trailerWith([](uint8_t* b) {
             b[0] = 'A', b[1] = 'B', b[3] = 'C', b[4] = 'D';
             b[29] = 'E';
             b[30] = 0, b[31] = 'x';
             b[124] = 255;
         }),
         {Out().chars("AB"), Out(), Out(), Out(), Out(), std::nullopt, Out()}},
        {"all zero", trailerWith([](uint8_t*) {}), {Out(), Out(), Out(), Out(), Out(), std::nullopt, Out().chars("0")}},
        {"track 12 after a zero byte", trailerWith([&](uint8_t* b) {
             for (int i = 0; i < 28; ++i) b[94 + i] = uint8_t(letters30[i]);
             b[123] = 12;
             b[124] = 255;
         }),
         {Out(), Out(), Out(), Out(), Out().chars(letters30.substr(0, 28)), Out().chars("12"), Out()}},
        {"a letter before a zero byte: no track", trailerWith([&](uint8_t* b) {
             for (int i = 0; i < 28; ++i) b[94 + i] = uint8_t(letters30[i]);
             b[122] = 'x';
             b[124] = 255;
         }),
         {Out(), Out(), Out(), Out(), Out().chars(letters30.substr(0, 28) + "x"), std::nullopt, Out()}},
        {"both last comment bytes letters", trailerWith([&](uint8_t* b) {
             for (int i = 0; i < 28; ++i) b[94 + i] = uint8_t(letters30[i]);
             b[122] = 'x', b[123] = 'y';
             b[124] = 255;
         }),
         {Out(), Out(), Out(), Out(), Out().chars(letters30.substr(0, 28) + "xy"), std::nullopt, Out()}},
        {"track 255 and genre 0", v1({"", "", "", "", "", 255, 0}),
         {Out(), Out(), Out(), Out(), Out(), Out().chars("255"), Out().chars("0")}},
        {"track 1 and genre 100", v1({"", "", "", "", "", 1, 100}),
         {Out(), Out(), Out(), Out(), Out(), Out().chars("1"), Out().chars("100")}},
        {"genre 9 and 254", v1({"", "", "", "", "", 10, 254}),
         {Out(), Out(), Out(), Out(), Out(), Out().chars("10"), Out().chars("254")}},
        {"line feeds, inner spaces and high bytes go out as they are", v1({"a\nb", " x y", "\xE9\xFF", "", ""}),
         {Out().chars("a").ch(10).chars("b"), Out().chars(" x y"), Out().ch(0xE9).ch(0xFF), Out(), Out(), std::nullopt,
          Out()}},
        // Older taggers pad with spaces; a field of spaces alone is empty, and still a property.
        {"trailing spaces are padding", v1({"Title" + std::string(25, ' '), "x  ", "   ", "99 ", std::string("c  \0old", 7)}),
         {Out().chars("Title"), Out().chars("x"), Out(), Out().chars("99"), Out().chars("c"), std::nullopt, Out()}},
    };
    for (const TrailerCase& c : cases) {
        TrailerRun run = runTrailer(join(audio(300), c.trailer));
        expectTrace(run.trace, Out().section().then(trailerOut(0, c.fields)).endBreak(), c.name);
        EXPECT_EQ(run.frameIndex, c.fields.track ? 7 : 6) << c.name;
    }
}

TEST(Trailer, TagIdsCountOnFromTheFrames) {
    // Three frames counted (a skipped one is not); the trailer's fields take
    // the numbers after the last frame's.
    const Bytes file = join(tag(3, text("TIT2", "S"), frame("XXXX", {1}), frame("IPLS", Bytes{0} + cstr("a") + cstr("b")),
                                text("TPE1", "P")),
                            audio(100), v1({"T", "", "", "", "", 3, 255}));
    TrailerRun run = runTrailer(file);
    const Out expected = Out().section().property(1, 118, Out().chars("S")).frameBreak().frameBreak()
                             .chars("a").sp().chars("b").sp().frameBreak()
                             .property(3, 132, Out().chars("P")).frameBreak()
                             .then(trailerOut(3, {Out().chars("T"), Out(), Out(), Out(), Out(), Out().chars("3"), Out()}))
                             .endBreak();
    expectTrace(run.trace, expected, "trailer after three counted frames");
    EXPECT_EQ(run.frameIndex, 10);
}

TEST(Trailer, ShortReadReportsFailureAndSendsNothing) {
    struct Case {
        std::string name;
        Bytes file;
        int32_t frameIndex;
        Out beforeTrailer;
    };
    const Bytes trailer = v1({"Title", "Artist", "Album", "2001", "Comment", 7, 17});
    const std::vector<Case> cases = {
        {"trailer only", join(audio(300), trailer), 0, Out()},
        {"after two frames", join(tag(3, text("TIT2", "S"), text("TPE1", "P")), audio(300), trailer), 2,
         Out().property(1, 118, Out().chars("S")).frameBreak().property(2, 132, Out().chars("P")).frameBreak()},
    };
    for (const Case& c : cases) {
        TrailerRun run = runTrailer(c.file, 124);  // every Read delivers at most 124 bytes
        expectTrace(run.trace, Out().section().then(c.beforeTrailer).failure(1).endBreak(), c.name);
        EXPECT_EQ(run.frameIndex, c.frameIndex) << c.name;
    }
}

}  // namespace
