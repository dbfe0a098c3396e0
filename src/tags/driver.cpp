// Open, identification, section start and the resumable read driver.
#include <stddef.h>
#include <string.h>

#include "tags/end_tags.h"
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

// Where a tag ends as stored: an ID3v2.4 tag with the footer flag has its
// footer after the size its header counts.
static uint32_t storedEnd(const Id3Save& save) {
    const bool footer = save.versionMajor == 4 && (save.tagFlags & kTagHasFooter);
    return footer && save.tagEnd <= 0x7FFFFFFFu - kTagFooterLength ? save.tagEnd + kTagFooterLength : save.tagEnd;
}

int16_t ID3ValidateFile(TagStream& in, Id3Proc* p) {
    const ReadMode known = ReadMode(p->save.readMode);
    if (known == ReadModeAhead || known == ReadModeExact)
        in.readFileStartAgain(known, kTagHeaderLength);
    else
        in.readFileStart();
    p->save.readMode = in.readMode();
    int16_t header = ID3ProcessV2Header(in, p, 0);
    p->hasV2Tag = header == 0;
    // Nothing found from the end is taken inside the tag at the start.
    const EndFound end = ID3FindEndTags(in, header == 0 ? storedEnd(p->save) : 0);
    p->hasV1Tag = end.trailer;
    // A file whose only tag is an APE tag is no ID3 file.
    if (header == 0 || end.trailer || end.id3v2) return 0;
    return StatusNotId3;
}

void ID3FindAgainWhatOpenFound(TagStream& in, Id3Proc* p) {
    const Id3Save position = p->save;
    ID3ValidateFile(in, p);
    p->save = position;
    p->save.readMode = in.readMode();
    if (position.endTags) in.beginEndTags();
}

// The end step: the next tag found at the end that lies past the tags at the
// start, begun; or the trailer, or the end, when none is left.
static int16_t nextEndTag(TagStream& in, Id3Proc* p) {
    Id3Save& save = p->save;
    const EndLayout& layout = in.endLayout();
    in.beginEndTags();
    while (save.endTags < layout.count) {
        const EndTag& tag = layout.tags[save.endTags++];
        if (tag.start < save.audioStart) continue;
        if (tag.kind == EndTagKind::Ape) {
            save.framePos = tag.body;
            save.tagEnd = tag.end;
            save.itemsLeft = tag.items;
            save.versionMajor = tag.version;
            return StepApeItems;
        }
        in.startAt(tag.body);
        if (ID3ProcessV2Header(in, p, tag.body) == 0) {
            save.framePos = tag.body + kTagHeaderLength;
            return StepExtHeader;
        }
    }
    return p->hasV1Tag ? StepVersion1 : StepDone;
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
    else p->save.audioStart = at;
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

int32_t VwStreamSection(HostStream stream, Id3Proc* proc) {
    routine<VwPutSectionTypeFn>(proc, RoutinePutSectionType)(FilterSectionType, 0, 0, proc->userData1,
                                                              proc->userData2);
    setCharSet(proc, CharSetLatin1);
    routine<VwPutSectionInfoFn>(proc, RoutinePutSectionInfo)(FilterSectionInfo1, FilterSectionInfo2, 0, 0,
                                                              proc->userData1, proc->userData2);
    if (proc->hasV2Tag) {
        proc->save.framePos = kTagHeaderLength;
        proc->save.readStep = StepExtHeader;
    } else {
        // The tags found at the end, where there are any, else the trailer.
        TagStream in(stream, proc, TagStream::Resume);
        proc->save.readStep = in.endLayout().count ? StepEndTags : StepVersion1;
    }
    return 0;
}

int32_t VwStreamRead(HostStream stream, Id3Proc* proc) {
    Id3Save& save = proc->save;
    // Asked at every read, so that a fresh instance resuming a restored
    // position marks as the one that began.
    proc->fieldMarks = hostAsksFieldMarks();
    TagStream in(stream, proc, TagStream::Resume);
    in.startAt(save.framePos);
    for (;;) {
        switch (save.readStep) {
            case StepHeader:
                save.readStep = readNextHeader(in, proc) == 0 ? StepExtHeader : StepEndTags;
                break;
            case StepEndTags: save.readStep = nextEndTag(in, proc); break;
            case StepApeItems:
                if (ID3ProcessApeItems(in, proc) == WalkEnd::HostStopped) return 0;
                save.readStep = StepEndTags;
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
                if (end != WalkEnd::TagDone) {
                    save.audioStart = UINT32_MAX;  // nothing after such a tag is read but the trailer
                    save.readStep = StepEndTags;
                } else if (save.endTags > 0) {
                    save.readStep = StepEndTags;  // a tag found at the end, walked
                } else {
                    save.framePos = storedEnd(save);  // past a footer
                    save.readStep = StepHeader;
                }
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
