/*
 * bufio.h - block and character I/O over a host stream.
 *
 * The block operations wrap the stream's own operations with uniform results
 * (0 for success, -1 for failure) and pick 32-bit or 64-bit positioning by
 * what the stream offers. VwBlockOpen opens a companion file by name and, when
 * that fails, by its base name relative to a reference stream.
 *
 * A CharReader reads its stream a buffer at a time. Callers take bytes straight
 * from the record while `left` is above 0 (the byte at `next`, then next += 1,
 * left -= 1) and call vxfilbuf when it is not; tells and seeks work on the same
 * record and may be mixed freely with taking.
 *
 * Internal to the library: C linkage, hidden visibility, never exported.
 */
#ifndef VS_BUFIO_H
#define VS_BUFIO_H

#include <stddef.h>
#include <stdint.h>

#include "vs_abi.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The failure answer of VwBlockOpen and VwCharBlockOpen: an all-ones address. */
#define VW_NO_STREAM ((HostStream)(intptr_t)-1)
#define VW_NO_READER ((CharReader*)(intptr_t)-1)

/* The reader's buffer size when CharBufferOption cannot be read or holds no
 * usable size, in kilobytes; and the largest usable size, which keeps the
 * byte count inside the signed 32-bit bufferSize. */
#define VW_CHAR_BUFFER_DEFAULT_KB 2u
#define VW_CHAR_BUFFER_MAX_KB (INT32_MAX / 1024)

typedef struct CharReader {
    int32_t left;        /* bytes of the buffer not yet taken; -1 once the end was met */
    int32_t filled;      /* bytes the last refill placed in the buffer */
    int64_t windowStart; /* stream position of buffer[0] */
    uint8_t* next;       /* the next byte to take: buffer + (filled - left) */
    HostStream stream;
    uint8_t* buffer;
    int32_t bufferSize;
} CharReader;

/* Block operations. */
int32_t VwBlockRead(HostStream stream, void* buffer, uint16_t count, uint16_t* countRead);
int32_t VwLargeBlockRead(HostStream stream, void* buffer, int32_t count, int32_t* countRead);
int32_t VwBlockSeek(HostStream stream, int32_t offset, uint16_t origin);
int32_t VwBlockTell(HostStream stream); /* the position's 32 bits, or -1 */
int32_t VwBlockSeek64(HostStream stream, int64_t offset, uint16_t origin);
int64_t VwBlockTell64(HostStream stream);
int32_t VwBlockClose(HostStream stream);
HostStream VwBlockOpen(HostStream reference, const char* name);

/* The character reader. */
CharReader* VwBlockToChar(HostStream stream); /* NULL when the heap runs out */
HostStream VwCharToBlock(CharReader* reader);
CharReader* VwCharBlockOpen(CharReader* reader, const char* name, uint16_t unused);
int32_t VwCharBlockClose(CharReader* reader);
int32_t vxfilbuf(CharReader* reader);
uint32_t VwCharTell(CharReader* reader);
int64_t VwCharTell64(CharReader* reader);
int32_t VwCharSeek(CharReader* reader, int32_t offset, uint16_t origin);
int32_t VwCharSeek64(CharReader* reader, int64_t offset, uint16_t origin);

/* The record layout is fixed for both widths. */
#if defined(__BYTE_ORDER__)
VW_PIN(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "windowStart keeps its low word first");
#endif
VW_PIN(offsetof(CharReader, left) == 0, "left");
VW_PIN(offsetof(CharReader, filled) == 4, "filled");
VW_PIN(offsetof(CharReader, windowStart) == 8, "windowStart");
VW_PIN(offsetof(CharReader, next) == 16, "next");
VW_PIN(offsetof(CharReader, stream) == (VW_PTR == 4 ? 20 : 24), "stream");
VW_PIN(offsetof(CharReader, buffer) == (VW_PTR == 4 ? 24 : 32), "buffer");
VW_PIN(offsetof(CharReader, bufferSize) == (VW_PTR == 4 ? 28 : 40), "bufferSize");
VW_PIN(sizeof(CharReader) == (VW_PTR == 4 ? 32 : 48), "CharReader size");

#ifdef __cplusplus
}
#endif

#endif
