// Helpers shared by the bufio tests: patterned stream contents, the reader's
// buffer-size option, and taking a byte the way a reader's user does.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "input/bufio.h"
#include "memory_stream.h"
#include "services.h"

namespace bufiotest {

// Bytes whose value differs from their neighbours' and repeats only every 251.
inline std::vector<uint8_t> patterned(size_t size) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>((i * 7 + 3) % 251);
    return bytes;
}

// The 16-byte option value: the size in kilobytes, then 12 bytes the reader ignores.
inline void setCharBufferKilobytes(uint32_t kilobytes) {
    std::vector<uint8_t> value(16, 0xEE);
    std::memcpy(value.data(), &kilobytes, sizeof kilobytes);
    testhost::services().options[CharBufferOption] = value;
}

inline void clearCharBufferOption() { testhost::services().options.erase(CharBufferOption); }

// One take: straight from the record while bytes are left, else a refill.
inline int take(CharReader* reader) {
    if (reader->left > 0) {
        reader->left--;
        return *reader->next++;
    }
    return vxfilbuf(reader);
}

// Stream calls that move, tell or read: the ones a seek inside the window must not make.
inline int positioningCalls(const testhost::StreamCalls& c) { return c.seek + c.seek64 + c.tell + c.tell64 + c.read; }

}  // namespace bufiotest
