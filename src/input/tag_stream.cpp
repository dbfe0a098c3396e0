#include "input/tag_stream.h"

#include <string.h>

namespace id3 {

uint32_t TagStream::read(uint8_t* into, uint32_t count) {
    // No stored byte at or past the read limit is read.
    const uint32_t storedLeft = readEnd_ > pos_ ? readEnd_ - pos_ : 0;
    if (count > storedLeft) count = storedLeft;
    if (!resync_ || pos_ >= resyncEnd_) {
        uint32_t taken = 0;
        if (aheadLength_) {
            taken = aheadLength_ < count ? aheadLength_ : count;
            memcpy(into, ahead_, taken);
            aheadLength_ -= taken;
            if (aheadLength_) memmove(ahead_, ahead_ + taken, aheadLength_);
            pos_ += taken;
            if (taken == count) return count;
        }
        const uint32_t got = streamRead(stream_, into + taken, count - taken);
        pos_ += got;
        lastWasFF_ = false;
        return taken + got;
    }
    // Each stored byte gives at most one written byte, so asking for the
    // written bytes still missing never reads past the bytes wanted.
    uint32_t produced = 0;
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

uint32_t TagStream::readBody(uint8_t* into, uint32_t count) {
    const uint32_t storedLeft = readEnd_ > pos_ ? readEnd_ - pos_ : 0;
    if (nextHeader_ == 0 || aheadLength_ != 0 || count > storedLeft || count == 0) return read(into, count);
    const uint32_t got = streamRead(stream_, into, count + nextHeader_);
    if (got <= count) {
        pos_ += got;
        return got;
    }
    aheadLength_ = got - count;
    memcpy(ahead_, into + count, aheadLength_);
    pos_ += count;
    return count;
}

uint32_t TagStream::pass(uint32_t count, uint8_t* scratch, uint32_t scratchSize) {
    if (!resync_ || pos_ >= resyncEnd_) {
        if (readEnd_ != UINT32_MAX && count > readEnd_ - pos_) count = readEnd_ > pos_ ? readEnd_ - pos_ : 0;
        seekTo(pos_ + count);
        return count;
    }
    uint32_t passed = 0;
    while (passed < count && !lost_) {
        const uint32_t left = count - passed;
        const uint32_t got = read(scratch, left < scratchSize ? left : scratchSize);
        if (got == 0) break;
        passed += got;
    }
    return passed;
}

void TagStream::passRest(uint32_t left, uint8_t* scratch, uint32_t scratchSize) {
    if (readEnd_ != UINT32_MAX)
        seekTo(readEnd_);
    else
        pass(left, scratch, scratchSize);
}

void TagStream::seekTo(uint32_t stored) {
    if (stored == pos_) return;
    if (aheadLength_ && stored > pos_ && stored - pos_ <= aheadLength_) {
        const uint32_t skip = stored - pos_;
        aheadLength_ -= skip;
        memmove(ahead_, ahead_ + skip, aheadLength_);
        pos_ = stored;
        return;
    }
    // The stream stands past the bytes read ahead.
    streamSeek(stream_, SeekFromCurrent, int32_t(stored - pos_ - aheadLength_));
    aheadLength_ = 0;
    pos_ = stored;
    lastWasFF_ = false;
}

void TagStream::settle() {
    if (aheadLength_ == 0) return;
    streamSeek(stream_, SeekFromCurrent, -int32_t(aheadLength_));
    aheadLength_ = 0;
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
