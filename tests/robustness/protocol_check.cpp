/*
 * Turns a fuzzing input into a host behaviour and a file, and runs the checks on that pair.
 * checkProtocolInput decodes the bytes, runs the session against the one-shot reading and, if that
 * holds, makes four more comparisons. protocolInput goes the other way and packs a behaviour and a
 * file into input bytes, so its bit layout must change together with that of decodeProtocolInput.
 */
#include "protocol_check.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace robustness {

using namespace testhost;

namespace {

// The block sizes of the stream behaviours (byte 2, bits 0-2, 1-6).
constexpr uint32_t kBlocks[] = {4096, 8192, 1021, 4099, 511, 12288};
// A block's index plus one must fit in three bits beside 0 for whole reads and kBlockCount + 1 for
// the 64-byte chunk, so six entries fill the field.
constexpr uint32_t kBlockCount = sizeof kBlocks / sizeof kBlocks[0];
constexpr uint32_t kChunkAfterWhole = 64;
constexpr uint32_t kTellUnder = 15000;

}  // namespace

ProtocolInput decodeProtocolInput(const uint8_t* data, size_t size) {
    ProtocolInput input;
    uint8_t control[ProtocolControlBytes] = {0, 0, 0};
    size_t n = size < ProtocolControlBytes ? size : ProtocolControlBytes;
    // Control bytes that a short input lacks stay zero, so an empty input means a default host and
    // an empty file.
    if (n) std::memcpy(control, data, n);
    HostBehaviour& b = input.behaviour;
    b.stopEvery = control[0] & 0x07;
    b.resumeFresh = b.stopEvery != 0 && (control[0] & 0x08) != 0;
    switch ((control[0] >> 4) & 0x03) {
        case 1: b.refuseBlocks = true; break;
        // A byte 1 of 2 gives 16383 + 512 = 16895.
        case 2: b.refuseAbove = 16383u + 256u * control[1]; break;
        default: break;
    }
    switch ((control[0] >> 6) & 0x03) {
        case 1: b.readChunk = 1u + control[2]; break;
        case 2: b.readChunk = 16u * (1u + control[2]); break;
        case 3: {
            const uint32_t reads = control[2] & 0x07;
            // A byte 2 of 0x1B holds 3 in its low bits and 3 in the next three: blocks of 1021
            // after three whole reads.
            if (reads >= 1 && reads <= kBlockCount) b.readBlock = kBlocks[reads - 1];
            if (reads == kBlockCount + 1) b.readChunk = kChunkAfterWhole;
            b.wholeReads = (control[2] >> 3) & 0x07;
            b.otherFileAtStops = (control[2] & 0x40) != 0;
            if ((control[2] & 0x80) && b.stopEvery == 0) b.tellUnder = kTellUnder;
            break;
        }
        default: break;
    }
    input.file.assign(data + n, data + size);
    return input;
}

Bytes protocolInput(const HostBehaviour& b, const Bytes& file) {
    uint8_t c0 = uint8_t(b.stopEvery & 0x07);
    uint8_t c1 = 0, c2 = 0;
    if (b.resumeFresh) c0 |= 0x08;
    if (b.refuseBlocks) {
        c0 |= 0x10;
    } else if (b.refuseAbove != UINT32_MAX && b.refuseAbove >= 16383u) {
        c0 |= 0x20;
        c1 = uint8_t((b.refuseAbove - 16383u) / 256u);
    }
    if (b.readBlock || b.wholeReads || b.otherFileAtStops || b.tellUnder) {
        c0 |= 0xC0;
        // A matching block size found in the loop replaces the chunk's value, since both share the
        // same three bits.
        uint32_t reads = b.readChunk == kChunkAfterWhole ? kBlockCount + 1 : 0;
        for (uint32_t i = 0; i < kBlockCount; ++i)
            if (b.readBlock == kBlocks[i]) reads = i + 1;
        c2 = uint8_t(reads | (std::min<uint32_t>(b.wholeReads, 7) << 3) | (b.otherFileAtStops ? 0x40 : 0) |
                     (b.tellUnder ? 0x80 : 0));
    } else if (b.readChunk != UINT32_MAX && b.readChunk >= 1) {
        if (b.readChunk <= 256) {
            c0 |= 0x40;
            c2 = uint8_t(b.readChunk - 1);
        } else {
            // Longer chunks are stored in units of 16: 512 becomes 31, which decodes to 16 * 32.
            c0 |= 0x80;
            c2 = uint8_t(b.readChunk / 16 - 1);
        }
    }
    return Bytes{c0, c1, c2} + file;
}

std::vector<std::string> checkProtocolInput(const uint8_t* data, size_t size, WorkBound bound) {
    ProtocolInput input = decodeProtocolInput(data, size);
    CheckedSession run = runCheckedAgainstOneShot(input.file, input.behaviour, bound);
    if (run.ok()) {
        // The list is built before the loop starts, so all four comparisons run even when the
        // first finds a difference.
        for (const std::string& difference :
             {wideEncodingDifference(input.file, input.behaviour, bound), unsynchronisedDifference(input.file, bound),
              footerDifference(input.file, bound), exactReadingDifference(input.file, bound)})
            if (!difference.empty()) run.violations.push_back(difference);
    }
    std::vector<std::string> violations;
    for (const std::string& v : run.violations)
        violations.push_back(input.behaviour.describe() + ", " + std::to_string(input.file.size()) + " bytes: " + v);
    return violations;
}

// The work of a reading is linear in the file; VS_LOOSE_WORK=1 allows the
// budget once per tag instead, to look at other faults past a known one.
WorkBound fuzzWorkBound() {
    const char* loose = std::getenv("VS_LOOSE_WORK");
    return loose && std::strcmp(loose, "1") == 0 ? WorkBound::PerTag : WorkBound::Linear;
}

}  // namespace robustness
