// Identification, attachment and commerce frames. Bulky payloads (pictures,
// objects, logos, private data) are read with the frame but never sent.
#include "render/renderers.h"
#include "render/skeleton.h"

namespace id3 {

namespace {

using O = Op;

// Steps follow stored order: the owner string up to its terminator, a space, then the binary
// identifier, which has no terminator and so must take the rest.
constexpr Step kUfid[] = {step(O::Term), step(O::Space), step(O::Rest)};
// Owner, then preview start and preview length as two-byte numbers. The encryption info behind
// them has no step, so it isn't sent.
constexpr Step kAenc[] = {step(O::Term), step(O::Space), step(O::Fixed, 2), step(O::Space), step(O::Fixed, 2)};
// The MIME type uses Term because it is single-byte whatever the encoding byte says; only the
// description follows that byte, inside Open and Close.
constexpr Step kApic[] = {step(O::Encoding), step(O::Term),  step(O::Space), step(O::Fixed, 1),
                          step(O::Space),    step(O::Open),  step(O::Text),  step(O::Close)};
// File name and description share one Open/Close pair, being the two strings that the encoding
// byte governs.
constexpr Step kGeob[] = {step(O::Encoding), step(O::Term), step(O::Space), step(O::Open),
                          step(O::Text),     step(O::Space), step(O::Text), step(O::Close)};
// The counter may grow past four bytes, so it takes Rest and not a fixed width.
constexpr Step kPcnt[] = {step(O::Rest)};
constexpr Step kPopm[] = {step(O::Term), step(O::Space), step(O::Fixed, 1), step(O::Space), step(O::Rest)};
// The linked id has its own op because its width varies: the field of the same name in
// interpret.cpp takes 3 or 4 bytes.
constexpr Step kLink[] = {step(O::LinkedFrameId), step(O::Space), step(O::Term), step(O::Space), step(O::Rest)};
constexpr Step kPoss[] = {step(O::Fixed, 1), step(O::Space), step(O::Rest)};
// The eight fixed bytes are the purchase date, stored as plain digits without a terminator.
constexpr Step kOwne[] = {step(O::Encoding), step(O::Term), step(O::Space), step(O::Fixed, 8),
                          step(O::Space),    step(O::Open), step(O::TextRest), step(O::Close)};
// The last Term, the logo's MIME type, stands after Close because it is single-byte text, unlike
// the seller name and description.
constexpr Step kComr[] = {step(O::Encoding), step(O::Term),  step(O::Space), step(O::Fixed, 8), step(O::Space),
                          step(O::Term),     step(O::Space), step(O::Fixed, 1), step(O::Space), step(O::Open),
                          step(O::Text),     step(O::Space), step(O::Text),  step(O::Space), step(O::Close),
                          step(O::Term)};
// Owner string and one symbol byte; data after the symbol is not sent.
constexpr Step kSimple[] = {step(O::Term), step(O::Space), step(O::Fixed, 1)};
constexpr Step kPriv[] = {step(O::Term)};

}  // namespace

void ID3ProcessUFIDFrame(HostStream s, int32_t n, Id3Proc* p) { renderProperty(s, n, p, 151, kUfid); }
void ID3ProcessAENCFrame(HostStream s, int32_t n, Id3Proc* p) { renderProperty(s, n, p, 77, kAenc); }
void ID3ProcessAPICFrame(HostStream s, int32_t n, Id3Proc* p) { renderProperty(s, n, p, 78, kApic); }
void ID3ProcessGEOBFrame(HostStream s, int32_t n, Id3Proc* p) { renderProperty(s, n, p, 86, kGeob); }
void ID3ProcessPCNTFrame(HostStream s, int32_t n, Id3Proc* p) { renderProperty(s, n, p, 94, kPcnt); }
void ID3ProcessPOPMFrame(HostStream s, int32_t n, Id3Proc* p) { renderProperty(s, n, p, 95, kPopm); }
void ID3ProcessLINKFrame(HostStream s, int32_t n, Id3Proc* p) { renderProperty(s, n, p, 89, kLink); }
void ID3ProcessPOSSFrame(HostStream s, int32_t n, Id3Proc* p) { renderProperty(s, n, p, 96, kPoss); }
void ID3ProcessOWNEFrame(HostStream s, int32_t n, Id3Proc* p) { renderProperty(s, n, p, 92, kOwne); }
void ID3ProcessCOMRFrame(HostStream s, int32_t n, Id3Proc* p) { renderProperty(s, n, p, 81, kComr); }
void ID3ProcessPRIVFrame(HostStream s, int32_t n, Id3Proc* p) { renderProperty(s, n, p, 93, kPriv); }

void ID3ProcessSimpleFrame(HostStream s, uint32_t id, int32_t n, Id3Proc* p) {
    // Any id other than ENCR is sent as property 87 without a check, so the caller must pass only
    // frames of this shape.
    renderProperty(s, n, p, id == frameId("ENCR") ? 82 : 87, kSimple);
}

}  // namespace id3
