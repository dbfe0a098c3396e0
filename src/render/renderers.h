// The frame renderers the dispatch table calls. Each turns one frame body,
// with the stream at its first byte, into one property and leaves the stream
// just past the body.
#pragma once

#include "core.h"

namespace id3 {

using PlainRenderer = void (*)(HostStream s, int32_t length, Id3Proc* p);
using IdRenderer = void (*)(HostStream s, uint32_t id, int32_t length, Id3Proc* p);

// Text-information and URL-link frames.
void ID3ProcessTextInfoFrame(HostStream s, uint32_t id, int32_t length, Id3Proc* p);
void ID3ProcessURLFrame(HostStream s, uint32_t id, int32_t length, Id3Proc* p);
void ID3ProcessString(HostStream s, int32_t length, Id3Proc* p);
void ID3ProcessURLString(HostStream s, int32_t length, Id3Proc* p);

// User-defined, comment, lyrics, people-list and terms-of-use frames.
void ID3ProcessUserDefinedFrame(HostStream s, uint32_t id, int32_t length, Id3Proc* p);
void ID3ProcessEncLangFrame(HostStream s, uint32_t id, int32_t length, Id3Proc* p);
void ID3ProcessIPLSFrame(HostStream s, int32_t length, Id3Proc* p);
void ID3ProcessUSERFrame(HostStream s, int32_t length, Id3Proc* p);
void ID3ProcessSYLTFrame(HostStream s, int32_t length, Id3Proc* p);

// Identification, attachment and commerce frames.
void ID3ProcessUFIDFrame(HostStream s, int32_t length, Id3Proc* p);
void ID3ProcessAENCFrame(HostStream s, int32_t length, Id3Proc* p);
void ID3ProcessAPICFrame(HostStream s, int32_t length, Id3Proc* p);
void ID3ProcessGEOBFrame(HostStream s, int32_t length, Id3Proc* p);
void ID3ProcessPCNTFrame(HostStream s, int32_t length, Id3Proc* p);
void ID3ProcessPOPMFrame(HostStream s, int32_t length, Id3Proc* p);
void ID3ProcessLINKFrame(HostStream s, int32_t length, Id3Proc* p);
void ID3ProcessPOSSFrame(HostStream s, int32_t length, Id3Proc* p);
void ID3ProcessOWNEFrame(HostStream s, int32_t length, Id3Proc* p);
void ID3ProcessCOMRFrame(HostStream s, int32_t length, Id3Proc* p);
void ID3ProcessSimpleFrame(HostStream s, uint32_t id, int32_t length, Id3Proc* p);
void ID3ProcessPRIVFrame(HostStream s, int32_t length, Id3Proc* p);

// Audio-adjustment, timing and buffer frames.
void ID3ProcessETCOFrame(HostStream s, int32_t length, Id3Proc* p);
void ID3ProcessMLLTFrame(HostStream s, int32_t length, Id3Proc* p);
void ID3ProcessRVA2Frame(HostStream s, int32_t length, Id3Proc* p);
void ID3ProcessEQU2Frame(HostStream s, int32_t length, Id3Proc* p);
void ID3ProcessRVRBFrame(HostStream s, int32_t length, Id3Proc* p);
void ID3ProcessRBUFFrame(HostStream s, int32_t length, Id3Proc* p);
void ID3ProcessSEEKFrame(HostStream s, int32_t length, Id3Proc* p);
void ID3ProcessASPIFrame(HostStream s, int32_t length, Id3Proc* p);
void ID3ProcessEQUAFrame(HostStream s, int32_t length, Id3Proc* p);
void ID3ProcessRVADFrame(HostStream s, int32_t length, Id3Proc* p);

}  // namespace id3
