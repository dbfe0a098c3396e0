#include "input/body.h"

#include <string.h>

namespace id3 {

void BodyReader::start() {
    body_.bytes = proc_->workBuffer;
    // A compressed body that fits is inflated whole: its checks come first.
    uint32_t first = left_ <= (inflater_ ? capacity_ : kWholeRead) ? left_ : kFirstRead;
    if (first > capacity_) first = capacity_;
    if (inflater_) {
        inflateInto(proc_->workBuffer, first);  // an empty body's stream is checked too
    } else if (left_ == 0) {
        whole_ = true;
    } else if (first == left_) {
        // The whole body in one read, with the next frame's header.
        const uint32_t got = in_.readBody(proc_->workBuffer, first);
        body_.length = got;
        left_ -= got;
        whole_ = true;
    } else {
        readInto(proc_->workBuffer, first);
    }
}

void BodyReader::readInto(uint8_t* at, uint32_t count) {
    if (inflater_) return inflateInto(at, count);
    const uint32_t got = in_.read(at, count);
    body_.length += got;
    left_ -= got;
    // A read that comes up short met the end of the stream: the body is the bytes present.
    if (got < count || left_ == 0 || (heldAtMost_ && body_.length >= capacity_)) whole_ = true;
}

void BodyReader::inflateInto(uint8_t* at, uint32_t count) {
    // Inflated bytes in workBuffer past its free room lie where the stream
    // keeps its runs: no run may be read there while the body is held.
    if (at + count > proc_->workBuffer + TagStream::kFreeRoom && at < proc_->workBuffer + VW_WORK_BUFFER_SIZE)
        in_.holdBodyBelow(uint32_t(at + count - proc_->workBuffer));
    uint8_t* const bytes = at - body_.length;  // the output so far is the window
    const uint32_t had = body_.length;
    const uint32_t got = inflater_->produce(bytes, had, had + count);
    if (inflater_->failed()) {
        // Nothing the damaged stream gave in this read is taken: the body
        // ends before it, as at a refused block.
        body_.cut = true;
        left_ = 0;
        return;
    }
    body_.length = got;
    left_ -= got - had;
    if (left_ == 0 || (heldAtMost_ && body_.length >= capacity_)) whole_ = true;
}

bool BodyReader::reachFurther(uint32_t want) {
    if (body_.cut) return false;
    if (handle_ == 0 && (want <= capacity_ || heldAtMost_ || body_.length + left_ <= capacity_)) {
        uint32_t target = body_.length * 4 > want ? body_.length * 4 : want;
        if (target > capacity_) target = capacity_;
        if (target - body_.length > left_) target = body_.length + left_;
        readInto(proc_->workBuffer + body_.length, target - body_.length);
        return true;
    }
    return takeBlock();
}

bool BodyReader::takeBlock() {
    // The block holds the whole body, but no more than the stream holds, so
    // a few bytes of file cannot make the filter take and send megabytes.
    // A stream that cannot tell its length is taken to hold nothing more.
    const uint32_t present = in_.presentFrom(in_.position());
    uint32_t total = body_.length + (left_ < present ? left_ : present);
    if (inflater_) {
        // What is left of the stream, no more than the stream holds, bounds
        // what it can inflate to; a body stated past that is damaged.
        const uint32_t unpulled = inflater_->unpulled() < present ? inflater_->unpulled() : present;
        const uint64_t reachable = (uint64_t(unpulled) + Inflater::kHeldInput) * Inflater::kMaxRatio;
        if (left_ > reachable) {
            body_.cut = true;
            return false;
        }
        total = body_.length + left_;
    }
    if (total <= capacity_) {  // what the stream holds fits in workBuffer after all
        readInto(proc_->workBuffer + body_.length, total - body_.length);
        whole_ = true;
        return true;
    }
    handle_ = SYSNativeAlloc(total);
    uint8_t* block = handle_ ? static_cast<uint8_t*>(SYSNativeLock(handle_)) : nullptr;
    if (block == nullptr) {
        if (handle_) SYSNativeFree(handle_);
        handle_ = 0;
        // The layout goes on with what workBuffer holds, and ends where it ends.
        if (body_.length < capacity_) readInto(proc_->workBuffer + body_.length, capacity_ - body_.length);
        if (whole_) return true;
        body_.cut = true;
        return false;
    }
    memcpy(block, body_.bytes, body_.length);
    body_.bytes = block;
    readInto(block + body_.length, total - body_.length);
    whole_ = true;
    return true;
}

bool BodyReader::reachString(uint32_t pos, uint8_t encoding) {
    const bool wide = isSixteenBitEncoding(encoding);
    uint32_t scan = pos;
    for (;;) {
        const uint8_t* bytes = body_.bytes;
        const uint32_t length = body_.length;
        if (wide) {
            for (; scan + 1 < length; scan += 2)
                if (bytes[scan] == 0 && bytes[scan + 1] == 0) return true;
        } else if (scan < length) {
            if (memchr(bytes + scan, 0, length - scan)) return true;
            scan = length;
        }
        if (whole_) return true;
        // A refused block still leaves workBuffer full: the string may end in it.
        if (body_.cut) return false;
        const uint32_t more = length + (length > kFirstRead ? length * 3 : kFirstRead);
        reach(more > pos + 2 ? more : pos + 2);
    }
}

void BodyReader::freeBlock() {
    SYSNativeUnlock(handle_);
    SYSNativeFree(handle_);
    handle_ = 0;
}

}  // namespace id3
