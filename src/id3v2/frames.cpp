// The frame walk and the dispatch of frame ids to renderers.
#include "id3v2/id3v2.h"
#include "idmap.h"
#include "render/renderers.h"

namespace id3 {

namespace {

// One row of the dispatch table: a frame id and the renderer for its body. Just one of the two
// function pointers is set, because the two renderer types take different arguments, and the walk
// tests which one it has before calling. Rows are built through the three helpers below, which
// keep that rule.
struct Dispatch {
    uint32_t id;
    PlainRenderer plain;  // called as (stream, length, proc), or
    IdRenderer withId;    // called as (stream, idArg or the id as read, length, proc)
    uint32_t idArg;       // 0: the frame id as read
};

constexpr Dispatch plain(uint32_t id, PlainRenderer r) { return {id, r, nullptr, 0}; }
// The 0 in idArg makes the walk pass on the id from the header, so one renderer can tell its
// frames apart: a TT2 frame arrives as TT2, not as TIT2.
constexpr Dispatch asRead(uint32_t id, IdRenderer r) { return {id, nullptr, r, 0}; }
// idArg must not be 0 here, since 0 means the id as read. With TXXX as idArg, a TXX frame reaches
// its renderer as TXXX.
constexpr Dispatch fixed(uint32_t id, IdRenderer r, uint32_t idArg) { return {id, nullptr, r, idArg}; }

// Row order carries no meaning, since rows are found through the index built below. A new row also
// needs the count in the static_assert raised, and its id must not be in the table already.
constexpr Dispatch kFrames[] = {
    // Text information, with the id as read.
    asRead(frameId("TALB"), ID3ProcessTextInfoFrame), asRead(frameId("TBPM"), ID3ProcessTextInfoFrame),
    asRead(frameId("TCOM"), ID3ProcessTextInfoFrame), asRead(frameId("TCON"), ID3ProcessTextInfoFrame),
    asRead(frameId("TCOP"), ID3ProcessTextInfoFrame), asRead(frameId("TDAT"), ID3ProcessTextInfoFrame),
    asRead(frameId("TDLY"), ID3ProcessTextInfoFrame), asRead(frameId("TENC"), ID3ProcessTextInfoFrame),
    asRead(frameId("TEXT"), ID3ProcessTextInfoFrame), asRead(frameId("TFLT"), ID3ProcessTextInfoFrame),
    asRead(frameId("TIME"), ID3ProcessTextInfoFrame), asRead(frameId("TIPL"), ID3ProcessTextInfoFrame),
    asRead(frameId("TIT1"), ID3ProcessTextInfoFrame), asRead(frameId("TIT2"), ID3ProcessTextInfoFrame),
    asRead(frameId("TIT3"), ID3ProcessTextInfoFrame), asRead(frameId("TKEY"), ID3ProcessTextInfoFrame),
    asRead(frameId("TLAN"), ID3ProcessTextInfoFrame), asRead(frameId("TLEN"), ID3ProcessTextInfoFrame),
    asRead(frameId("TMCL"), ID3ProcessTextInfoFrame), asRead(frameId("TMED"), ID3ProcessTextInfoFrame),
    asRead(frameId("TMOO"), ID3ProcessTextInfoFrame), asRead(frameId("TOAL"), ID3ProcessTextInfoFrame),
    asRead(frameId("TOFN"), ID3ProcessTextInfoFrame), asRead(frameId("TOLY"), ID3ProcessTextInfoFrame),
    asRead(frameId("TOPE"), ID3ProcessTextInfoFrame), asRead(frameId("TORY"), ID3ProcessTextInfoFrame),
    asRead(frameId("TOWN"), ID3ProcessTextInfoFrame), asRead(frameId("TPE1"), ID3ProcessTextInfoFrame),
    asRead(frameId("TPE2"), ID3ProcessTextInfoFrame), asRead(frameId("TPE3"), ID3ProcessTextInfoFrame),
    asRead(frameId("TPE4"), ID3ProcessTextInfoFrame), asRead(frameId("TPOS"), ID3ProcessTextInfoFrame),
    asRead(frameId("TPRO"), ID3ProcessTextInfoFrame), asRead(frameId("TPUB"), ID3ProcessTextInfoFrame),
    asRead(frameId("TRCK"), ID3ProcessTextInfoFrame), asRead(frameId("TRDA"), ID3ProcessTextInfoFrame),
    asRead(frameId("TRSN"), ID3ProcessTextInfoFrame), asRead(frameId("TRSO"), ID3ProcessTextInfoFrame),
    asRead(frameId("TSIZ"), ID3ProcessTextInfoFrame), asRead(frameId("TSOA"), ID3ProcessTextInfoFrame),
    asRead(frameId("TSOP"), ID3ProcessTextInfoFrame), asRead(frameId("TSOT"), ID3ProcessTextInfoFrame),
    asRead(frameId("TSRC"), ID3ProcessTextInfoFrame), asRead(frameId("TSSE"), ID3ProcessTextInfoFrame),
    asRead(frameId("TSST"), ID3ProcessTextInfoFrame), asRead(frameId("TYER"), ID3ProcessTextInfoFrame),
    asRead(frameId("TAL"), ID3ProcessTextInfoFrame), asRead(frameId("TBP"), ID3ProcessTextInfoFrame),
    asRead(frameId("TCM"), ID3ProcessTextInfoFrame), asRead(frameId("TCO"), ID3ProcessTextInfoFrame),
    asRead(frameId("TCR"), ID3ProcessTextInfoFrame), asRead(frameId("TDA"), ID3ProcessTextInfoFrame),
    asRead(frameId("TDY"), ID3ProcessTextInfoFrame), asRead(frameId("TEN"), ID3ProcessTextInfoFrame),
    asRead(frameId("TFT"), ID3ProcessTextInfoFrame), asRead(frameId("TIM"), ID3ProcessTextInfoFrame),
    asRead(frameId("TKE"), ID3ProcessTextInfoFrame), asRead(frameId("TLA"), ID3ProcessTextInfoFrame),
    asRead(frameId("TLE"), ID3ProcessTextInfoFrame), asRead(frameId("TMT"), ID3ProcessTextInfoFrame),
    asRead(frameId("TOA"), ID3ProcessTextInfoFrame), asRead(frameId("TOF"), ID3ProcessTextInfoFrame),
    asRead(frameId("TOL"), ID3ProcessTextInfoFrame), asRead(frameId("TOR"), ID3ProcessTextInfoFrame),
    asRead(frameId("TOT"), ID3ProcessTextInfoFrame), asRead(frameId("TP1"), ID3ProcessTextInfoFrame),
    asRead(frameId("TP2"), ID3ProcessTextInfoFrame), asRead(frameId("TP3"), ID3ProcessTextInfoFrame),
    asRead(frameId("TP4"), ID3ProcessTextInfoFrame), asRead(frameId("TPA"), ID3ProcessTextInfoFrame),
    asRead(frameId("TPB"), ID3ProcessTextInfoFrame), asRead(frameId("TRC"), ID3ProcessTextInfoFrame),
    asRead(frameId("TRD"), ID3ProcessTextInfoFrame), asRead(frameId("TRK"), ID3ProcessTextInfoFrame),
    asRead(frameId("TSI"), ID3ProcessTextInfoFrame), asRead(frameId("TSS"), ID3ProcessTextInfoFrame),
    asRead(frameId("TT1"), ID3ProcessTextInfoFrame), asRead(frameId("TT2"), ID3ProcessTextInfoFrame),
    asRead(frameId("TT3"), ID3ProcessTextInfoFrame), asRead(frameId("TXT"), ID3ProcessTextInfoFrame),
    asRead(frameId("TYE"), ID3ProcessTextInfoFrame),
    // URL links, with the id as read.
    asRead(frameId("WCOM"), ID3ProcessURLFrame), asRead(frameId("WCOP"), ID3ProcessURLFrame),
    asRead(frameId("WOAF"), ID3ProcessURLFrame), asRead(frameId("WOAR"), ID3ProcessURLFrame),
    asRead(frameId("WOAS"), ID3ProcessURLFrame), asRead(frameId("WORS"), ID3ProcessURLFrame),
    asRead(frameId("WPAY"), ID3ProcessURLFrame), asRead(frameId("WPUB"), ID3ProcessURLFrame),
    asRead(frameId("WAF"), ID3ProcessURLFrame), asRead(frameId("WAR"), ID3ProcessURLFrame),
    asRead(frameId("WAS"), ID3ProcessURLFrame), asRead(frameId("WCM"), ID3ProcessURLFrame),
    asRead(frameId("WCP"), ID3ProcessURLFrame), asRead(frameId("WPB"), ID3ProcessURLFrame),
    // Shared renderers that see one fixed id for both spellings.
    fixed(frameId("TXXX"), ID3ProcessUserDefinedFrame, frameId("TXXX")),
    fixed(frameId("TXX"), ID3ProcessUserDefinedFrame, frameId("TXXX")),
    fixed(frameId("WXXX"), ID3ProcessUserDefinedFrame, frameId("WXXX")),
    fixed(frameId("WXX"), ID3ProcessUserDefinedFrame, frameId("WXXX")),
    fixed(frameId("COMM"), ID3ProcessEncLangFrame, frameId("COMM")),
    fixed(frameId("COM"), ID3ProcessEncLangFrame, frameId("COMM")),
    fixed(frameId("USLT"), ID3ProcessEncLangFrame, frameId("USLT")),
    fixed(frameId("ULT"), ID3ProcessEncLangFrame, frameId("USLT")),
    fixed(frameId("ENCR"), ID3ProcessSimpleFrame, frameId("ENCR")),
    fixed(frameId("GRID"), ID3ProcessSimpleFrame, frameId("GRID")),
    // One renderer per frame kind.
    plain(frameId("IPLS"), ID3ProcessIPLSFrame), plain(frameId("IPL"), ID3ProcessIPLSFrame),
    plain(frameId("SYLT"), ID3ProcessSYLTFrame), plain(frameId("SLT"), ID3ProcessSYLTFrame),
    plain(frameId("USER"), ID3ProcessUSERFrame),
    plain(frameId("UFID"), ID3ProcessUFIDFrame), plain(frameId("UFI"), ID3ProcessUFIDFrame),
    plain(frameId("AENC"), ID3ProcessAENCFrame), plain(frameId("CRA"), ID3ProcessAENCFrame),
    plain(frameId("APIC"), ID3ProcessAPICFrame),
    plain(frameId("GEOB"), ID3ProcessGEOBFrame), plain(frameId("GEO"), ID3ProcessGEOBFrame),
    plain(frameId("PCNT"), ID3ProcessPCNTFrame), plain(frameId("CNT"), ID3ProcessPCNTFrame),
    plain(frameId("POPM"), ID3ProcessPOPMFrame), plain(frameId("POP"), ID3ProcessPOPMFrame),
    plain(frameId("LINK"), ID3ProcessLINKFrame), plain(frameId("LNK"), ID3ProcessLINKFrame),
    plain(frameId("POSS"), ID3ProcessPOSSFrame),
    plain(frameId("OWNE"), ID3ProcessOWNEFrame),
    plain(frameId("COMR"), ID3ProcessCOMRFrame),
    plain(frameId("PRIV"), ID3ProcessPRIVFrame),
    plain(frameId("ETCO"), ID3ProcessETCOFrame), plain(frameId("ETC"), ID3ProcessETCOFrame),
    plain(frameId("MLLT"), ID3ProcessMLLTFrame), plain(frameId("MLL"), ID3ProcessMLLTFrame),
    plain(frameId("RVA2"), ID3ProcessRVA2Frame),
    plain(frameId("EQU2"), ID3ProcessEQU2Frame),
    plain(frameId("RVRB"), ID3ProcessRVRBFrame), plain(frameId("REV"), ID3ProcessRVRBFrame),
    plain(frameId("RBUF"), ID3ProcessRBUFFrame), plain(frameId("BUF"), ID3ProcessRBUFFrame),
    plain(frameId("SEEK"), ID3ProcessSEEKFrame),
    plain(frameId("ASPI"), ID3ProcessASPIFrame),
    plain(frameId("EQUA"), ID3ProcessEQUAFrame), plain(frameId("EQU"), ID3ProcessEQUAFrame),
    plain(frameId("RVAD"), ID3ProcessRVADFrame),
};
constexpr int kFrameCount = sizeof kFrames / sizeof kFrames[0];

// Each id's place in the table, found with one hash probe per frame.
struct FrameIndex {
    // Maps a frame id to its row number in kFrames, which has to fit in a uint8_t.
    IdMap<uint8_t, 9> places;
    // Turns false at the first insert that reports failure and stays false.
    bool complete = true;
};
// Runs during compilation, because its result initialises a constexpr variable; nothing is built
// at startup.
constexpr FrameIndex indexFrames() {
    FrameIndex index{};
    // The insert stands on the left of && so that it still runs for the later rows once complete
    // is false.
    for (int i = 0; i < kFrameCount; ++i) index.complete = index.places.insert(kFrames[i].id, uint8_t(i)) && index.complete;
    return index;
}
constexpr FrameIndex kIndex = indexFrames();
static_assert(kIndex.complete, "every frame id has one renderer");
// The bound keeps row numbers, 0 to 141, clear of 255, which stands for no renderer. A row added
// or lost by accident stops the build through the exact count.
static_assert(kFrameCount == 142 && kFrameCount < 255, "the dispatch table holds every rendered id");

constexpr uint8_t kNoRenderer = 255;

// Returns null for an id without a row, which the walk takes as a frame to skip. Otherwise the
// pointer leads into the constant table, so it stays valid and must not be freed.
const Dispatch* findRenderer(uint32_t id) {
    uint8_t place = kIndex.places.find(id, kNoRenderer);
    return place == kNoRenderer ? nullptr : &kFrames[place];
}

}  // namespace

// Reads one frame header and leaves the stream at the first byte of the body. StatusNoFrame ends
// the walk, and by then header bytes may have been consumed, so the caller has to reposition the
// stream itself.
int16_t ID3GetFrame(HostStream s, FrameHeader* header, Id3Proc* p) {
    uint8_t raw[10];
    uint32_t want = frameHeaderLength(p->save.versionMajor);
    // An id cannot start with a zero byte, so a zero here is the padding after the last frame. A
    // short read means the stream ended inside the header.
    if (streamRead(s, raw, want) < want || raw[0] == 0) return StatusNoFrame;
    if (p->save.versionMajor == 2) {
        // Version 2 headers are six bytes: three of id, then three of size. The id fills the low
        // 24 bits, and table ids of three letters must be packed alike to match. A 24-bit size
        // cannot turn negative.
        header->id = (uint32_t(raw[0]) << 16) | (uint32_t(raw[1]) << 8) | raw[2];
        header->size = int32_t((uint32_t(raw[3]) << 16) | (uint32_t(raw[4]) << 8) | raw[5]);
    } else {
        header->id = ID3ReadLongFromBuf(raw);
        // Version 3 stores the size as a plain 32-bit number, the other versions reaching this
        // branch with seven bits to a byte. The bytes 00 00 02 01 mean 513 in version 3 but 2 *
        // 128 + 1 = 257 as synchsafe. The last two header bytes are read but not used.
        header->size = int32_t(p->save.versionMajor == 3 ? ID3ReadLongFromBuf(raw + 4)
                                                         : ID3ReadSynchsafeInteger(raw + 4));
    }
    // A version 3 size with its top bit set turns negative in the cast. It is refused here, so
    // renderers and ID3SkipFrame get sizes of zero or more.
    return header->size < 0 ? StatusNoFrame : 0;
}

// Seeks relative to the current position, so it has to be called while the stream still stands at
// the start of the body.
void ID3SkipFrame(HostStream s, int32_t length, Id3Proc*) { streamSeek(s, SeekFromCurrent, length); }

// Walks the frames from the stream's position to save.tagEnd and returns 0, or returns the host's
// nonzero answer to a frame break at once. In that early case the stream is left where it stands
// and ranPastTag is not written. ranPastTag may be null.
int16_t ID3ProcessFrames(HostStream s, Id3Proc* p, bool* ranPastTag) {
    Id3Save& save = p->save;
    save.framePos = streamTell(s);
    const uint32_t headerLength = frameHeaderLength(save.versionMajor);
    while (save.framePos < save.tagEnd) {
        FrameHeader header;
        if (ID3GetFrame(s, &header, p) != 0) break;
        // framePos moves to the frame's end before the body is read: from 100, a version 3 frame
        // of size 20 gives 130. The next header is read from wherever the stream stands, so each
        // renderer must consume exactly header.size bytes to keep the two in step.
        save.framePos += uint32_t(header.size) + headerLength;
        if (int32_t(save.framePos) < 0) break;  // the frame would end past 2^31: not rendered
        // Counted before the renderer is called, so that save.frameIndex already holds this
        // frame's number while it runs.
        ++save.frameIndex;
        if (const Dispatch* d = findRenderer(header.id)) {
            if (d->plain)
                d->plain(s, header.size, p);
            else
                d->withId(s, d->idArg ? d->idArg : header.id, header.size, p);
        } else {
            --save.frameIndex;  // skipped frames use up no number
            ID3SkipFrame(s, header.size, p);
        }
        // The break is sent after skipped frames too, so the host can stop the walk at either
        // kind.
        if (int16_t answer = putBreak(p, BreakFrame)) {
            // Saves the stream's real position in place of the computed one.
            save.framePos = streamTell(s);
            return answer;
        }
    }
    // A last frame that ended past the tag has read what lies at tagEnd as
    // its own body; a tag header found there would be read twice over.
    if (ranPastTag) *ranPastTag = save.framePos > save.tagEnd && int32_t(save.framePos) >= 0;
    // The loop can end early at padding, at a refused header or at an oversized frame, and a last
    // frame can overshoot. Seeking to tagEnd gives the caller the same position in all these
    // cases.
    streamSeek(s, SeekFromStart, int32_t(save.tagEnd));
    save.framePos = streamTell(s);
    return 0;
}

}  // namespace id3
