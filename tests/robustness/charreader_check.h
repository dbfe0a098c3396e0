// One fuzzing input of the buffered character reader: a few control bytes
// choosing the stream and the reader's buffer, then a program of takes,
// tells, seeks, moves of the stream behind the reader's back, read failures
// and companion opens, run against a plain model of the stream.
//
//   byte 0: bits 0-2 the buffer-size option (0: not readable, 1-4 kilobytes,
//           5: 0, 6: more than fits, 7: 8 kilobytes); bit 3 the stream offers
//           only 32-bit positioning; bit 4 release with VwCharBlockClose
//           instead of VwCharToBlock; bits 5-7 short reads
//   bytes 1-2: the stream's length, little-endian, modulo 12,289
//   byte 3: where the stream stands when the reader is made
//   then one operation per byte (the low 3 bits), some with argument bytes
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace robustness {

constexpr size_t CharReaderControlBytes = 4;

// Empty when the reader agreed with the model and kept its record sound.
std::vector<std::string> checkCharReaderInput(const uint8_t* data, size_t size);

}  // namespace robustness
