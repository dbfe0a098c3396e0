// Open, identification, section start and the resumable read driver.
#include <stddef.h>
#include <string.h>

#include "tags/id3v1.h"
#include "tags/id3v2.h"

namespace id3 {

int16_t ID3ProcessV2Header(TagStream& in, Id3Proc* p, uint32_t at) {
    uint8_t header[kTagHeaderLength];
    if (in.read(header, sizeof header) < sizeof header || memcmp(header, "ID3", 3) != 0) return StatusNoHeader;
    Id3Save& save = p->save;
    save.versionMajor = header[3];
    save.tagFlags = header[5];
    // In an ID3v2.2 tag this bit means compression; only later tags have an extended header.
    save.extHeaderFlag = header[3] >= 3 ? header[5] & 0x40 : 0;
    // The end is counted from where the header was read, not told by the
    // stream: a stream whose Tell fails cannot make a tag end where it began.
    save.tagEnd = at + kTagHeaderLength + ID3ReadSynchsafeInteger(header + 6);
    // Stream positions are signed: a tag that would end at 2^31 or past it
    // (or wrap past 2^32) has no end the stream can be moved to.
    if (save.tagEnd < at + kTagHeaderLength || save.tagEnd >= 0x80000000u) return StatusNoHeader;
    in.runsUntil(save.tagEnd + kTagHeaderLength);
    if (save.versionMajor < 2 || save.versionMajor > 4) return StatusBadVersion;
    p->hasV2Tag = 1;
    return 0;
}

void ID3ProcessExtHeader(TagStream& in, Id3Proc* p) {
    Id3Save& save = p->save;
    const uint32_t start = save.framePos;
    in.startAt(start, save.tagEnd, wholeTagResynchronised(save));
    uint8_t sizeField[4];
    const uint32_t got = in.read(sizeField, sizeof sizeField);
    if (got < sizeof sizeField) {
        save.framePos = in.position();
        return;
    }
    // Some writers set the flag without writing the header: where the size
    // bytes read as a frame id, the frames start right after the tag header.
    if (plausibleFrameId(sizeField)) {
        in.seekTo(start);
        return;
    }
    // Version 3 counts the bytes after the size field; later versions count the
    // size field too, in synchsafe form. The size is a plain count of what
    // follows: one that ends the header before its own size field ends, at
    // 2^31 or past the tag says nothing of where the frames start, so the tag
    // ends without a frame and the next tag header is looked for at its end.
    const uint32_t size = save.versionMajor == 3 ? ID3ReadLongFromBuf(sizeField) : ID3ReadSynchsafeInteger(sizeField);
    const uint32_t after = save.versionMajor == 3 ? size : size - 4;  // bytes past the size field
    // A size field that itself lies past the tag's end (a tag too small to
    // hold one) places nothing inside it.
    const bool fits = (save.versionMajor == 3 || size >= 4) && after < 0x80000000u && in.position() <= save.tagEnd;
    if (fits) {
        // The tag's bytes past the size field bound the pass, counted as written.
        in.limitReadsTo(save.tagEnd);
        if (in.pass(after) == after) {
            in.endFrame();  // a 00 stored after the header's last FF goes with it
            save.framePos = in.position();
            return;
        }
    }
    save.framePos = save.tagEnd;
    in.seekTo(save.tagEnd);
}

int16_t ID3ValidateFile(TagStream& in, Id3Proc* p) {
    in.readFileStart();
    int16_t header = ID3ProcessV2Header(in, p, 0);
    if (in.findTrailer()) p->hasV1Tag = 1;
    if (header == 0 || p->hasV1Tag) return 0;
    return StatusNotId3;
}

// The header step: the next tag header where the last tag ended, passing over
// whole tags of versions this filter does not read.
// On success the frames (or the extended header) start just past the header.
static int16_t readNextHeader(TagStream& in, Id3Proc* p) {
    uint32_t at = p->save.framePos;
    in.startAt(at);
    int16_t status = ID3ProcessV2Header(in, p, at);
    while (status == StatusBadVersion) {
        // Each tag ends past its header, so this moves on and ends.
        at = p->save.tagEnd;
        in.startAt(at);
        status = ID3ProcessV2Header(in, p, at);
    }
    if (status == 0) p->save.framePos = at + kTagHeaderLength;
    return status;
}

}  // namespace id3

using namespace id3;

extern "C" {

int32_t VwStreamOpen(HostStream stream, uint16_t fileTypeId, uint32_t, HostFileInfo* info, Id3Proc* proc) {
    // The filter state starts cleared. workBuffer is scratch that only ever
    // holds bytes the stream delivered for the frame being read, so clearing
    // its 16 KB for every file would be work nobody sees.
    memset(&proc->save, 0, sizeof proc->save);
    memset(&proc->byteOrder, 0, VW_FILTER_STATE_SIZE - offsetof(Id3Proc, byteOrder));
    info->fileClass = FilterFileClass;
    unsigned type = unsigned(fileTypeId) - VW_FILE_TYPE_FIRST;
    if (type < VW_FILE_TYPES) {
        const char* name = VwGenOverlayId[type].name + 1;  // without the leading tab
        size_t n = strnlen(name, sizeof info->typeName - 1);
        memcpy(info->typeName, name, n);
        info->typeName[n] = 0;
    }
    TagStream in(stream, proc, TagStream::Open);
    return ID3ValidateFile(in, proc);
}

int32_t VwStreamSection(HostStream, Id3Proc* proc) {
    routine<VwPutSectionTypeFn>(proc, RoutinePutSectionType)(FilterSectionType, 0, 0, proc->userData1,
                                                              proc->userData2);
    setCharSet(proc, CharSetLatin1);
    routine<VwPutSectionInfoFn>(proc, RoutinePutSectionInfo)(FilterSectionInfo1, FilterSectionInfo2, 0, 0,
                                                              proc->userData1, proc->userData2);
    if (proc->hasV2Tag) {
        proc->save.framePos = kTagHeaderLength;
        proc->save.readStep = StepExtHeader;
    } else {
        proc->save.readStep = StepVersion1;
    }
    return 0;
}

int32_t VwStreamRead(HostStream stream, Id3Proc* proc) {
    Id3Save& save = proc->save;
    TagStream in(stream, proc, TagStream::Resume);
    in.startAt(save.framePos);
    for (;;) {
        switch (save.readStep) {
            case StepHeader:
                save.readStep = readNextHeader(in, proc) == 0 ? StepExtHeader
                                : proc->hasV1Tag                 ? StepVersion1
                                                                 : StepDone;
                break;
            case StepExtHeader:
                save.readStep = StepFrames;
                if (save.extHeaderFlag) ID3ProcessExtHeader(in, proc);
                break;
            case StepFrames: {
                const WalkEnd end = ID3ProcessFrames(in, proc);
                if (end == WalkEnd::HostStopped) return 0;
                // Tags that overlap the frames before them would make each byte
                // of a small file be read and sent once per tag: the ID3v2 part
                // ends with a tag whose frames ran past its end.
                save.readStep = end == WalkEnd::TagDone ? StepHeader : proc->hasV1Tag ? StepVersion1 : StepDone;
                break;
            }
            case StepVersion1:
                save.readStep = StepDone;
                ID3ProcessVersion1Tag(in, proc);
                break;
            default:
                // StepDone, or a record that never went through section start or
                // that the host made up: the file ends here.
                save.readStep = StepDone;
                putBreak(proc, BreakEnd);
                return 0;
        }
    }
}

}  // extern "C"
