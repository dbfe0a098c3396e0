// The system zlib as the tests' oracle for compressed bodies: what it
// writes at a level and strategy, and what it inflates a stream to.
// Test code only; the library never links zlib.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <vector>

namespace testhost {

// `data` deflated by zlib at `level` (0: stored blocks only) with `strategy`.
inline std::vector<uint8_t> zlibCompress(const std::vector<uint8_t>& data, int level,
                                         int strategy = Z_DEFAULT_STRATEGY) {
    z_stream s{};
    if (deflateInit2(&s, level, Z_DEFLATED, 15, 8, strategy) != Z_OK) return {};
    std::vector<uint8_t> out(deflateBound(&s, uLong(data.size())) + 16);
    s.next_in = const_cast<Bytef*>(data.data());
    s.avail_in = uInt(data.size());
    s.next_out = out.data();
    s.avail_out = uInt(out.size());
    const int status = deflate(&s, Z_FINISH);
    out.resize(s.total_out);
    deflateEnd(&s);
    return status == Z_STREAM_END ? out : std::vector<uint8_t>{};
}

// Whether the whole of `stream` is a zlib stream that inflates to exactly
// `stated` bytes (trailing bytes after its checksum are left unread);
// `out` then holds them.
inline bool zlibInflatesTo(const uint8_t* stream, size_t length, uint32_t stated, std::vector<uint8_t>* out) {
    out->assign(size_t(stated) + 1, 0);
    z_stream s{};
    if (inflateInit(&s) != Z_OK) return false;
    s.next_in = const_cast<Bytef*>(stream);
    s.avail_in = uInt(length);
    s.next_out = out->data();
    s.avail_out = stated;  // the byte beyond stays out of reach
    int status;
    do status = inflate(&s, Z_FINISH);
    while (status == Z_OK);
    const bool whole = status == Z_STREAM_END && s.total_out == stated;
    inflateEnd(&s);
    out->resize(whole ? stated : 0);
    return whole;
}

}  // namespace testhost
