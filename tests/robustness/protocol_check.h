// One fuzzing input of the whole protocol: three control bytes choosing how
// the host behaves, then the file. The fuzz target and the replay of its
// findings run the same check.
//
//   byte 0: bits 0-2 stop after every Nth frame (0: never); bit 3 resume in a
//           fresh instance at each stop; bits 4-5 memory: 1 refuse every
//           block, 2 refuse blocks above 16,383 + 256 * byte 1, else grant;
//           bits 6-7 reads: 1 at most 1 + byte 2 bytes, 2 at most
//           16 * (1 + byte 2) bytes, 3 the stream behaviours of byte 2,
//           else whole
//   byte 2, with reads 3: bits 0-2 reads end at blocks of 4096, 8192,
//           1021, 4099, 511 or 12288 bytes (1-6), or deliver at most 64
//           bytes (7), or whole (0); bits 3-5 that many reads of each
//           stream arrive whole first; bit 6 at each stop another file is
//           read in the instance before the position is restored (at every
//           second stop through a stream of the other kind); bit 7
//           Tell says 15,000 bytes less than the position (one-shot only:
//           where the host stops, how far a large body reaches then rests
//           on what was read before the stop)
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "invariants.h"

namespace robustness {

constexpr size_t ProtocolControlBytes = 3;

struct ProtocolInput {
    testhost::HostBehaviour behaviour;
    testhost::Bytes file;
};

ProtocolInput decodeProtocolInput(const uint8_t* data, size_t size);

// The control bytes for a behaviour that decodeProtocolInput gives back.
testhost::Bytes protocolInput(const testhost::HostBehaviour& behaviour, const testhost::Bytes& file);

// The input's session checked by the invariant checker and, for the stop
// modes, compared with the one-shot reading; its encodings 4-255 read as
// encoding 2 reads them. Empty when everything held.
std::vector<std::string> checkProtocolInput(const uint8_t* data, size_t size, testhost::WorkBound bound);

// The bound the fuzz targets hold the filter to: PerTag, or Linear when the
// environment sets VS_STRICT_WORK=1.
testhost::WorkBound fuzzWorkBound();

}  // namespace robustness
