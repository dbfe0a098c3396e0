// Writes the seed inputs of the fuzz targets:
//
//   fuzz_seeds PROTOCOL_DIR CHARREADER_DIR INFLATE_DIR
//
// For fuzz_protocol every built file (a tag for every frame kind in each
// version and encoding, and the whole-file shapes) and every corpus file
// when the corpus is there, each behind the control bytes of a one-shot
// reading, and a few behind those of the other host behaviours. For
// fuzz_charreader a few programs over the buffer sizes and stream kinds. For
// fuzz_inflate text and binary bodies deflated by zlib at every level and
// strategy.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "charreader_check.h"
#include "generated_files.h"
#include "protocol_check.h"
#include "seed_shapes.h"
#include "zlib_oracle.h"

using namespace testhost;

namespace {

bool write(const std::string& dir, const std::string& name, const Bytes& bytes) {
    std::string path = dir + "/" + name;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "fuzz_seeds: %s: cannot write\n", path.c_str());
        return false;
    }
    return true;
}

std::string fileName(const std::string& name) {
    std::string out;
    for (char c : name) out += (c == '/' || c == ' ') ? '_' : c;
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: fuzz_seeds PROTOCOL_DIR CHARREADER_DIR INFLATE_DIR\n");
        return 2;
    }
    const std::string protocolDir = argv[1], readerDir = argv[2], inflateDir = argv[3];
    int written = 0;
    bool ok = true;

    const HostBehaviour behaviours[] = {
        HostBehaviour{},
        HostBehaviour{}.stoppingEvery(1).resumingFresh(),
        HostBehaviour{}.stoppingEvery(2),
        HostBehaviour{}.refusingBlocks(),
        HostBehaviour{}.refusingAbove(16384 + 1024),
        HostBehaviour{}.readingAtMost(11),
        HostBehaviour{}.readingAtMost(512),
        HostBehaviour{}.readingToBlocksOf(4096).readingWholeFirst(1),
        HostBehaviour{}.readingToBlocksOf(1021).readingWholeFirst(2).stoppingEvery(1),
        HostBehaviour{}.readingAtMost(64).readingWholeFirst(5),
        HostBehaviour{}.stoppingEvery(1).readingAnotherFileAtStops(),
        HostBehaviour{}.stoppingEvery(1).resumingFresh().readingAnotherFileAtStops(),
        HostBehaviour{}.tellingLessBy(15000),
    };
    size_t index = 0;
    for (const robustness::NamedFile& f : robustness::sweepFiles()) {
        // Every file one-shot; each further behaviour on every seventh file.
        for (size_t b = 0; b < std::size(behaviours); ++b) {
            if (b != 0 && (index + b) % 7 != 0) continue;
            std::string name = fileName(f.name) + (b ? "-host" + std::to_string(b) : "");
            ok = write(protocolDir, name, robustness::protocolInput(behaviours[b], f.bytes)) && ok;
            ++written;
        }
        ++index;
    }

    // The shapes of the mutator, each under the hosts that refuse blocks too.
    const HostBehaviour shapeHosts[] = {HostBehaviour{}, HostBehaviour{}.refusingBlocks(),
                                        HostBehaviour{}.refusingBlocks().stoppingEvery(1).resumingFresh()};
    for (const robustness::NamedFile& f : fuzzshapes::shapeSeeds()) {
        for (size_t b = 0; b < std::size(shapeHosts); ++b) {
            std::string name = f.name + (b ? "-refused" + std::to_string(b) : "");
            ok = write(protocolDir, name, robustness::protocolInput(shapeHosts[b], f.bytes)) && ok;
            ++written;
        }
    }

    // Reader programs: takes, runs, tells and seeks of every kind.
    const std::vector<Bytes> programs = {
        {0x00, 0x00, 0x10, 0x05, 1, 200, 2, 3, 0, 0x10, 0x00, 0, 2, 4, 1, 0xF0, 0xFF, 0, 2},
        {0x01, 0xFF, 0x0F, 0x00, 1, 255, 1, 255, 2, 3, 2, 0xF6, 0xFF, 0, 0, 2, 6, 0, 6, 0, 2},
        {0x0A, 0x00, 0x08, 0x00, 1, 130, 3, 1, 0x00, 0xFC, 0, 2, 5, 0x10, 0x00, 0, 2, 4, 0x06, 0x01, 0x00},
        {0x33, 0x40, 0x1F, 0x07, 1, 100, 4, 2, 0x00, 0x00, 1, 9, 0, 2, 3, 3, 0x20, 0x00, 0, 2},
        {0x57, 0x34, 0x12, 0x00, 7, 0, 7, 1, 7, 2, 7, 3, 200, 'a', 'b', '/', 'c', 0, 2},
        {0xE4, 0x00, 0x30, 0x00, 1, 255, 1, 255, 1, 255, 1, 255, 2, 4, 0x0C, 0x00, 0x00, 2},
    };
    for (size_t i = 0; i < programs.size(); ++i) {
        ok = write(readerDir, "program-" + std::to_string(i), programs[i]) && ok;
        ++written;
    }
    // Bodies deflated: a control byte (the stated size as zlib finds it), the stream.
    Bytes textBody, binaryBody;
    for (int i = 0; i < 3000; ++i) textBody.push_back(uint8_t("Lyrics of a song, line after line\n"[i % 34]));
    for (uint32_t i = 0, x = 1; i < 2000; ++i) binaryBody.push_back(uint8_t((x = x * 1103515245 + 12345) >> 16));
    const int strategies[] = {Z_DEFAULT_STRATEGY, Z_FIXED, Z_HUFFMAN_ONLY, Z_RLE};
    for (int level = 0; level <= 9; ++level) {
        for (size_t s = 0; s < std::size(strategies); ++s) {
            for (const Bytes* body : {&textBody, &binaryBody}) {
                Bytes seed{0};
                const Bytes z = testhost::zlibCompress(*body, level, strategies[s]);
                seed.insert(seed.end(), z.begin(), z.end());
                const std::string name = std::string(body == &textBody ? "text" : "binary") + "-level" +
                                         std::to_string(level) + "-strategy" + std::to_string(s);
                ok = write(inflateDir, name, seed) && ok;
                ++written;
            }
        }
    }
    std::printf("fuzz_seeds: %d seeds written\n", written);
    return ok ? 0 : 1;
}
