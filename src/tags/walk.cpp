// The frame walk: one header at a time, its kind looked up, the frame
// numbered and rendered or passed over, then the frame break. Frames are
// read as written: through resynchronisation where the tag or the frame is
// unsynchronised, without the grouping byte and data-length indicator that
// some frames carry before their content, inflated where compressed, and
// never past the tag's end.
#include "tags/id3v2.h"
#include "render/property.h"

namespace id3 {

namespace {

// The kind of a frame id, and the id it is named by where the kind has no
// number of its own. In a later tag an ID3v2.2 id padded with a 0 byte
// (written so by some players) is that ID3v2.2 frame. A plausible id with no
// row of its own may still name a text or link frame.
const Kind* kindOf(uint32_t id, uint8_t versionMajor, bool* alias, uint32_t* name) {
    const Kind* kind = findKind(id, alias);
    if (!kind && versionMajor != 2 && (id & 0xFF) == 0) {
        id >>= 8;
        kind = findKind(id, alias);  // three letters match only an ID3v2.2 spelling
    }
    *name = kind && kind->id ? kind->id : id;
    if (kind) return kind;
    const uint8_t letters[5] = {uint8_t(id >> 24), uint8_t(id >> 16), uint8_t(id >> 8), uint8_t(id), 0};
    const uint8_t* first = letters[0] ? letters : letters + 1;  // an ID3v2.2 id fills the low three bytes
    return plausibleFrameId(first) ? unlistedKind(id) : nullptr;
}

// The next frame's header, read in place where a run holds it. The ID3v2.4
// size check looks at what lies past each reading of the size through the
// tag stream, without moving it.
int16_t ID3GetFrame(TagStream& in, FrameHeader* header, Id3Proc* p) {
    const Id3Save& save = p->save;
    const uint32_t want = frameHeaderLength(save.versionMajor);
    uint8_t copy[kFrameHeaderLength];
    const uint8_t* raw = in.view(want);
    if (!raw) {
        if (in.readWhole(copy, want) < want) return StatusNoFrame;
        raw = copy;
    }
    const uint32_t tagEnd = save.tagEnd;
    auto endsFrame = [&in, tagEnd](uint32_t at) {
        return endsFrameAt(at, tagEnd, [&in](uint32_t from, uint8_t* into, uint32_t n) { return in.peek(from, into, n); });
    };
    if (!readFrameHeader(raw, save.versionMajor, in.position(), endsFrame, header)) return StatusNoFrame;
    return int32_t(header->size) < 0 ? StatusNoFrame : 0;
}

}  // namespace

WalkEnd ID3ProcessFrames(TagStream& in, Id3Proc* p) {
    Id3Save& save = p->save;
    // The walk starts at framePos (where the read starts, or the extended header's end).
    const bool wholeTag = wholeTagResynchronised(save);
    in.startAt(save.framePos, save.tagEnd, wholeTag);
    // Where sizes count written bytes, no read of a frame goes past the tag's
    // stored end; a frame's unread rest is still passed as written.
    if (wholeTag) in.limitReadsTo(save.tagEnd, false);
    in.runsUntil(save.tagEnd + kTagHeaderLength);  // the next tag's header is the last thing read before the trailer
    const uint32_t headerLength = frameHeaderLength(save.versionMajor);
    const uint8_t version = save.versionMajor;
    // A header that does not lie wholly within the tag ends its frames, as padding does.
    while (save.framePos < save.tagEnd && save.tagEnd - save.framePos >= headerLength) {
        FrameHeader header;
        if (ID3GetFrame(in, &header, p) != 0) break;
        uint32_t size = header.size;
        // Where the tag is unsynchronised as a whole, sizes count written
        // bytes and the frame's stored end is known only once it is read.
        uint32_t storedEnd = save.framePos + size + headerLength;
        if (int32_t(storedEnd) < 0) break;  // the frame would end past 2^31: not rendered
        // What a frame claims past its tag is not its content: the body is
        // what lies between its header and the tag's end. In a tag
        // unsynchronised as a whole the reads stop at the tag's end.
        const bool pastTag = !wholeTag && storedEnd > save.tagEnd;
        if (pastTag) {
            storedEnd = save.tagEnd;
            size = storedEnd - save.framePos - headerLength;
        }

        const FrameFormat& format = header.format;
        const uint32_t added = format.prefix;
        bool alias = false;
        uint32_t name = 0;
        const Kind* kind = format.hidden ? nullptr : kindOf(header.id, version, &alias, &name);
        const uint32_t content = added < size ? size - added : 0;
        {
            // An ID3v2.4 frame's reads end at its stored end, resynchronised
            // by its own flag; a frame cut at the tag's end, at that end.
            uint8_t prefix[6] = {0, 0, 0, 0, 0, 0};
            const FrameWindow window(in, version == 4 || pastTag, storedEnd,
                                     format.unsynchronised || (save.tagFlags & kTagUnsynchronised),
                                     added < size ? added : size, headerLength, format.compressed ? prefix : nullptr);
            const FrameContext context{alias, name, version};
            if (kind && format.compressed && added < size) {
                // Only rendered frames use up a number; a damaged stream is passed over.
                const uint8_t* statedBytes = prefix + format.statedAt;
                const uint32_t stated =
                    version == 3 ? ID3ReadLongFromBuf(statedBytes) : ID3ReadSynchsafeInteger(statedBytes);
                // The stream lies within the tag: where sizes count written bytes, the
                // stored bytes left in it bound what the claim can hold.
                const uint32_t inTag = save.tagEnd > in.position() ? save.tagEnd - in.position() : 0;
                ID3RenderCompressedFrame(in, *kind, context, content < inTag ? content : inTag, stated, p);
            } else if (kind && !format.compressed) {
                ++save.frameIndex;
                ID3RenderFrame(in, *kind, context, content, p);
            } else {
                in.passRest(content);
            }
        }
        in.endFrame();
        // The next frame starts where this one ends as written; a body whose
        // read came up short leaves the rest of the tag unknown, and reading
        // goes on past the frame's claim, never from bytes it already took.
        save.framePos = wholeTag ? in.position() : storedEnd;
        if (in.lost() && save.framePos < save.tagEnd) save.framePos = save.tagEnd;
        if (putBreak(p, BreakFrame) != 0) {
            in.settle();  // the stream stands where the next frame starts
            return WalkEnd::HostStopped;
        }
    }
    // A last frame that ended past the tag has read what lies at tagEnd as
    // its own body; a tag header found there would be read twice over.
    const bool ranPastTag = save.framePos > save.tagEnd && int32_t(save.framePos) >= 0;
    in.startAt(save.tagEnd);
    save.framePos = save.tagEnd;
    return ranPastTag ? WalkEnd::RanPastTag : WalkEnd::TagDone;
}

}  // namespace id3
