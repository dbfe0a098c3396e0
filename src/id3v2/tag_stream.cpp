/*
 * Reads a tag's bytes while undoing unsynchronisation, in which a 0 byte stored after 0xFF is
 * dropped. Positions count stored bytes, whereas callers' counts are of bytes after dropping. The
 * flag for a preceding 0xFF outlives each read, so a pair split between two reads is still
 * recognised, and endFrame settles one left open at a frame's end.
 */
#include "id3v2/tag_stream.h"

namespace id3 {

uint32_t TagStream::read(uint8_t* into, uint32_t count) {
    // No stored byte at or past the read limit is read.
    const uint32_t storedLeft = readEnd_ > pos_ ? readEnd_ - pos_ : 0;
    if (count > storedLeft) count = storedLeft;
    if (!resync_ || pos_ >= resyncEnd_) {
        const uint32_t got = streamRead(stream_, into, count);
        pos_ += got;
        lastWasFF_ = false;
        return got;
    }
    // Each stored byte gives at most one written byte, so asking for the
    // written bytes still missing never reads past the bytes wanted.
    uint32_t produced = 0;
    // For two bytes from FF 00 41, the first round reads FF 00 and keeps FF; the second reads 41.
    while (produced < count && pos_ < readEnd_) {
        uint32_t chunk = count - produced;
        if (chunk > readEnd_ - pos_) chunk = readEnd_ - pos_;
        bool raw = pos_ >= resyncEnd_;
        if (!raw && chunk > resyncEnd_ - pos_) chunk = resyncEnd_ - pos_;
        uint8_t* at = into + produced;
        const uint32_t got = streamRead(stream_, at, chunk);
        pos_ += got;
        if (raw) {
            produced += got;
            lastWasFF_ = false;
        } else {
            uint32_t kept = 0;
            for (uint32_t i = 0; i < got; ++i) {
                const uint8_t b = at[i];
                if (lastWasFF_ && b == 0) {
                    lastWasFF_ = false;
                    continue;
                }
                // Compacts in place: kept never exceeds i, so no unread byte is overwritten.
                at[kept++] = b;
                lastWasFF_ = b == 0xFF;
            }
            produced += kept;
        }
        if (got < chunk) {
            lost_ = true;
            break;
        }
    }
    return produced;
}

void TagStream::pass(uint32_t count, uint8_t* scratch, uint32_t scratchSize) {
    if (!resync_ || pos_ >= resyncEnd_) {
        if (readEnd_ != UINT32_MAX && count > readEnd_ - pos_) count = readEnd_ > pos_ ? readEnd_ - pos_ : 0;
        seekTo(pos_ + count);
        return;
    }
    // How many stored bytes make up count is unknown until they are read, so they are read into
    // scratch and discarded.
    while (count > 0 && !lost_) {
        const uint32_t got = read(scratch, count < scratchSize ? count : scratchSize);
        if (got == 0) break;
        count -= got;
    }
}

void TagStream::passRest(uint32_t left, uint8_t* scratch, uint32_t scratchSize) {
    // UINT32_MAX means no read limit; otherwise the limit is the target and left is ignored.
    if (readEnd_ != UINT32_MAX)
        seekTo(readEnd_);
    else
        pass(left, scratch, scratchSize);
}

void TagStream::seekTo(uint32_t stored) {
    // Returning early keeps lastWasFF_ for endFrame.
    if (stored == pos_) return;
    streamSeek(stream_, SeekFromCurrent, int32_t(stored - pos_));
    pos_ = stored;
    lastWasFF_ = false;
}

void TagStream::endFrame() {
    if (!resync_ || !lastWasFF_ || pos_ >= resyncEnd_) return;
    lastWasFF_ = false;
    uint8_t next = 0;
    if (streamRead(stream_, &next, 1) != 1) return;
    if (next == 0)
        ++pos_;
    else
        streamSeek(stream_, SeekFromCurrent, -1);  // the next frame's first byte
}

}  // namespace id3
