// Text-information and URL-link frames: one property each, numbered by the
// kind of frame; an ID3v2.2 id shares the number of its four-letter twin.
#include "idmap.h"
#include "render/renderers.h"
#include "render/skeleton.h"

namespace id3 {

namespace {

// Each row: the number, the ID3v2.3/2.4 id, the ID3v2.2 id (0: none).
struct Row {
    // Narrowed to 16 bits when makeTable stores it, so a number must stay below 65536.
    uint32_t propertyId;
    uint32_t id4;
    uint32_t id3;
};

// The order of the rows carries no meaning, since every number is written out. A new row also
// changes the count asserted below.
constexpr Row kTextRows[] = {
    {105, frameId("TALB"), frameId("TAL")}, {106, frameId("TBPM"), frameId("TBP")},
    {107, frameId("TCOM"), frameId("TCM")}, {108, frameId("TCON"), frameId("TCO")},
    {109, frameId("TCOP"), frameId("TCR")}, {110, frameId("TDAT"), frameId("TDA")},
    {111, frameId("TDLY"), frameId("TDY")}, {112, frameId("TENC"), frameId("TEN")},
    {113, frameId("TEXT"), frameId("TXT")}, {114, frameId("TFLT"), frameId("TFT")},
    {115, frameId("TIME"), frameId("TIM")}, {116, frameId("TIPL"), 0},
    {117, frameId("TIT1"), frameId("TT1")}, {118, frameId("TIT2"), frameId("TT2")},
    {119, frameId("TIT3"), frameId("TT3")}, {120, frameId("TKEY"), frameId("TKE")},
    {121, frameId("TLAN"), frameId("TLA")}, {122, frameId("TLEN"), frameId("TLE")},
    {123, frameId("TMCL"), 0},              {124, frameId("TMOO"), 0},
    {125, frameId("TMED"), frameId("TMT")}, {126, frameId("TOAL"), frameId("TOT")},
    {127, frameId("TOFN"), frameId("TOF")}, {128, frameId("TOLY"), frameId("TOL")},
    {129, frameId("TOPE"), frameId("TOA")}, {130, frameId("TORY"), frameId("TOR")},
    {131, frameId("TOWN"), 0},              {132, frameId("TPE1"), frameId("TP1")},
    {133, frameId("TPE2"), frameId("TP2")}, {134, frameId("TPE3"), frameId("TP3")},
    {135, frameId("TPE4"), frameId("TP4")}, {136, frameId("TPOS"), frameId("TPA")},
    {137, frameId("TPRO"), 0},              {138, frameId("TPUB"), frameId("TPB")},
    {139, frameId("TRCK"), frameId("TRK")}, {140, frameId("TRDA"), frameId("TRD")},
    {141, frameId("TRSN"), 0},              {142, frameId("TRSO"), 0},
    {143, frameId("TSIZ"), frameId("TSI")}, {144, frameId("TSRC"), frameId("TRC")},
    {145, frameId("TSOA"), 0},              {146, frameId("TSOP"), 0},
    {147, frameId("TSOT"), 0},              {148, frameId("TSSE"), frameId("TSS")},
    {149, frameId("TSST"), 0},              {150, frameId("TYER"), frameId("TYE")},
};

constexpr Row kUrlRows[] = {
    {154, frameId("WCOM"), frameId("WCM")}, {155, frameId("WCOP"), frameId("WCP")},
    {156, frameId("WOAF"), frameId("WAF")}, {157, frameId("WOAR"), frameId("WAR")},
    {158, frameId("WOAS"), frameId("WAS")}, {159, frameId("WORS"), 0},
    {160, frameId("WPAY"), 0},              {161, frameId("WPUB"), frameId("WPB")},
};

// Both ids of every row, hashed at compile time.
template <unsigned Bits>
struct NumberTable {
    IdMap<uint16_t, Bits> numbers;
    unsigned count = 0;
    // Goes false at the first insert that is refused and stays false.
    bool complete = true;
};

// Flattens the rows into one map, so a frame is looked up by its id alone, without first knowing
// which tag version it came from. TIT2 and TT2 both lead to 118.
template <unsigned Bits, size_t Rows>
constexpr NumberTable<Bits> makeTable(const Row (&rows)[Rows]) {
    NumberTable<Bits> t{};
    for (const Row& r : rows) {
        const uint32_t ids[2] = {r.id4, r.id3};
        for (uint32_t id : ids) {
            // A row without a three-letter id adds one entry, not two; 0 is neither stored nor
            // counted.
            if (id == 0) continue;
            // The insert stands left of the && so that it still runs after an earlier one has
            // failed.
            t.complete = t.numbers.insert(id, uint16_t(r.propertyId)) && t.complete;
            // Counts the ids offered, refused ones included, so the count and the complete flag
            // check different things.
            ++t.count;
        }
    }
    return t;
}

constexpr auto kTextNumbers = makeTable<8>(kTextRows);
constexpr auto kUrlNumbers = makeTable<5>(kUrlRows);
static_assert(kTextNumbers.complete && kUrlNumbers.complete, "no id is numbered twice");
// The 46 text rows hold 92 ids less 11 zeros, which is 81; the 8 URL rows hold 16 less 2, which is
// 14. Adding or removing a row means changing these figures.
static_assert(kTextNumbers.count == 81 && kUrlNumbers.count == 14, "every text and URL id is numbered");

// The dispatch table sends only numbered ids.
template <unsigned Bits>
uint32_t numberOf(const NumberTable<Bits>& t, uint32_t id) {
    return t.numbers.find(id, 0);
}

constexpr Step kUrlLayout[] = {step(Op::Rest)};

}  // namespace

// Byte 0 of the body is the encoding and the text starts at byte 1. In encoding 0 the bytes 00 41
// 00 00 42 go out as "A B".
void ID3ProcessString(HostStream s, int32_t length, Id3Proc* p) {
    HeldBody held;
    // A failed read sends no text and skips the release below; numberedProperty still closes its
    // tag.
    if (!held.read(s, length, p)) return;
    const Body& b = held.body;
    if (b.length > 0) {
        const uint8_t encoding = b.bytes[0];
        if (encoding == 0) {
            // Values end at 0 bytes: each non-empty value once, a space between two.
            const CharSink out(p);
            const uint8_t* bytes = b.bytes;
            // The space waits until another non-empty value starts, so leading, doubled and
            // trailing 0 bytes produce none.
            bool sentValue = false;
            for (uint32_t pos = 1; pos < b.length;) {
                if (bytes[pos] == 0) {
                    ++pos;
                    continue;
                }
                if (sentValue) out.space();
                sentValue = true;
                // Stops on the 0 byte without passing it; the outer loop steps over it.
                for (; pos < b.length && bytes[pos] != 0; ++pos) out(bytes[pos]);
            }
        } else {
            // Latin-1 is restored by hand after the values, so a return placed between the two
            // calls would leave the host in Unicode.
            setCharSet(p, CharSetUnicode);
            putEncodedValues(p, b, 1, encoding);
            setCharSet(p, CharSetLatin1);
        }
    }
    // An empty body comes here too: every successful read is paired with this release.
    held.release(s, p);
}

void ID3ProcessURLString(HostStream s, int32_t length, Id3Proc* p) {
    HeldBody held;
    if (!held.read(s, length, p)) return;
    // The 1 is the number of steps in kUrlLayout and must change with it.
    runLayout(kUrlLayout, 1, held.body, p);
    held.release(s, p);
}

// The property around a body sender: the number, then what the sender sends.
static void numberedProperty(HostStream s, uint32_t propertyId, int32_t length, Id3Proc* p, PlainRenderer send) {
    // Taken once so that the opening and closing tags carry the same id. A TIT2 frame at
    // frameIndex 3 has tag id 3 and property number 118.
    const int32_t tagId = p->save.frameIndex;
    beginTag(p, TagTypeProperty, tagId, &propertyId);
    send(s, length, p);
    endTag(p, TagTypeProperty, tagId);
}

void ID3ProcessTextInfoFrame(HostStream s, uint32_t id, int32_t length, Id3Proc* p) {
    numberedProperty(s, numberOf(kTextNumbers, id), length, p, ID3ProcessString);
}

void ID3ProcessURLFrame(HostStream s, uint32_t id, int32_t length, Id3Proc* p) {
    numberedProperty(s, numberOf(kUrlNumbers, id), length, p, ID3ProcessURLString);
}

}  // namespace id3
