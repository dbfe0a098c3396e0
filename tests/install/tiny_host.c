/*
 * tiny_host.c - a complete host of the ID3 filter in one file: the host
 * services, a file stream, output routines that print each property on a
 * line as UTF-8, and the calls that read one file.
 *
 *   cc -std=c11 tiny_host.c $(pkg-config --cflags --libs vs_id3) -o tiny_host
 *   (add -m32 for the 32-bit library)
 *   ./tiny_host song.mp3
 *
 * prints "118 Song title" for a title (the property number, then its text)
 * and "507 MOOD=calm" for a user-defined property.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vs_id3/vs_abi.h>

/* --- host services, found by name by the filter ----------------------- */

/* Movable memory as plain malloc: a handle is the block's address. */
VwHandle SYSNativeAlloc(uint32_t size) { return (VwHandle)malloc(size ? size : 1); }
void* SYSNativeLock(VwHandle handle) { return (void*)handle; }
void SYSNativeUnlock(VwHandle handle) { (void)handle; }
void SYSNativeFree(VwHandle handle) { free((void*)handle); }

/* No global options are set: the filter takes its defaults. */
int32_t UTGetGlobalOption(uint32_t option, void* value, uint32_t* size) {
    (void)option, (void)value, (void)size;
    return -1;
}

/* --- the input stream ---------------------------------------------------- */

/* A stream object begins with the table of operations; the filter passes
 * the table's address back to each of them. */
typedef struct FileStream {
    VwStreamTable table;
    FILE* file;
} FileStream;

static FILE* fileOf(HostStream stream) { return ((FileStream*)stream)->file; }

static int32_t streamRead(HostStream stream, void* buffer, uint32_t count, uint32_t* countRead) {
    *countRead = (uint32_t)fread(buffer, 1, count, fileOf(stream));
    return *countRead == count ? 0 : -1;
}

static int32_t streamSeek(HostStream stream, uint16_t origin, int32_t offset) {
    static const int whence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    if (origin > SeekFromEnd) return -1;
    return fseek(fileOf(stream), offset, whence[origin]) == 0 ? 0 : -1;
}

static int32_t streamTell(HostStream stream, uint32_t* position) {
    long at = ftell(fileOf(stream));
    if (at < 0) return -1;
    *position = (uint32_t)at;
    return 0;
}

static int32_t streamClose(HostStream stream) { return fclose(fileOf(stream)) == 0 ? 0 : -1; }

/* Answers "no" to every query, so no 64-bit positioning is asked for. */
static int32_t streamGetInfo(HostStream stream, uint32_t query, uint32_t zero) {
    (void)stream, (void)query, (void)zero;
    return -1;
}

/* This host opens no further files. */
static int32_t streamOpen(HostStream* opened, uint32_t openType, const void* target, uint32_t one) {
    (void)opened, (void)openType, (void)target, (void)one;
    return -1;
}

/* --- output routines ----------------------------------------------------- */

/* What the printer keeps between calls. The user words are 32 bits wide,
 * so the first one is an index into this table rather than a pointer. */
typedef struct Printer {
    int unicode;          /* codes are UTF-16 units, else Latin-1 bytes */
    uint32_t highSurrogate;
    int ended;            /* the end break came */
} Printer;

static Printer printers[1];

static void putUtf8(uint32_t cp) {
    static const unsigned char lead[] = {0, 0, 0xC0, 0xE0, 0xF0};
    unsigned char bytes[4];
    int length = cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
    for (int i = length - 1; i > 0; --i, cp >>= 6) bytes[i] = (unsigned char)(0x80 | (cp & 0x3F));
    bytes[0] = (unsigned char)(lead[length] | cp);
    fwrite(bytes, 1, (size_t)length, stdout);
}

static void putChar(uint32_t code, VwUserWord user1, VwUserWord user2) {
    Printer* printer = &printers[user1];
    (void)user2;
    if (!printer->unicode) {
        putUtf8(code & 0xFF);
        return;
    }
    uint32_t high = printer->highSurrogate;
    printer->highSurrogate = 0;
    if (high && code >= 0xDC00 && code < 0xE000) {
        putUtf8(0x10000 + ((high - 0xD800) << 10) + (code - 0xDC00));
        return;
    }
    if (high) putUtf8(0xFFFD);  /* a high surrogate with no low one */
    if (code >= 0xD800 && code < 0xDC00)
        printer->highSurrogate = code;  /* joined with the low surrogate that follows */
    else
        putUtf8(code >= 0xDC00 && code < 0xE000 ? 0xFFFD : code);
}

static void putSpecialChar(uint32_t code, VwUserWord user1, VwUserWord user2) {
    (void)user1, (void)user2;
    if (code == SpecialLineBreak) fputs("\\n", stdout);  /* one property, one line */
}

static int16_t putBreak(uint32_t type, uint32_t zero, VwUserWord user1, VwUserWord user2) {
    (void)zero, (void)user2;
    if (type == BreakEnd) printers[user1].ended = 1;
    return 0;  /* never stop: the whole file in one read */
}

static void reportFailure(uint32_t code, VwUserWord user1, VwUserWord user2) {
    (void)user1, (void)user2;
    fprintf(stderr, "tiny_host: the filter reports failure %u (short ID3v1 trailer)\n", code);
}

static void beginTag(uint32_t type, int32_t id, const uint32_t* data, VwUserWord user1, VwUserWord user2) {
    (void)id, (void)user1, (void)user2;
    if (type == TagTypeProperty) printf("%u ", *data);  /* the property number */
}

static void endTag(uint32_t type, int32_t id, VwUserWord user1, VwUserWord user2) {
    (void)id, (void)user1, (void)user2;
    putchar(type == TagTypePropertyName ? '=' : '\n');
}

static void setCharSet(uint32_t charSet, VwUserWord user1, VwUserWord user2) {
    (void)user2;
    printers[user1].unicode = charSet == CharSetUnicode;
    printers[user1].highSurrogate = 0;
}

/* --- reading one file ---------------------------------------------------- */

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: tiny_host FILE\n");
        return 2;
    }
    FileStream stream = {{streamClose, streamRead, NULL, streamSeek, streamTell, streamGetInfo, streamOpen, NULL, NULL},
                         fopen(argv[1], "rb")};
    if (!stream.file) {
        perror(argv[1]);
        return 1;
    }

    /* A host that loads the filter at run time calls it through this
     * table; linked against it, this one calls the entry points directly. */
    FilterRoutines routines;
    memset(&routines, 0, sizeof routines);
    VwGetRtns(&routines, VwInterfaceCurrent);
    if (!routines.slot[SlotStreamRead]) {
        fprintf(stderr, "tiny_host: the routine table lacks VwStreamRead\n");
        return 1;
    }

    Id3Proc* proc = VwAllocProc();
    if (!proc) {
        fprintf(stderr, "tiny_host: no memory for the filter\n");
        return 1;
    }
    uint32_t localWord = 0;
    VwLocalUp(0, &localWord, proc);  /* every routine is the no-op until set */
    VwSetSoRtn(RoutinePutChar, (VwRoutine)putChar, proc);
    VwSetSoRtn(RoutinePutSpecialChar, (VwRoutine)putSpecialChar, proc);
    VwSetSoRtn(RoutinePutBreak, (VwRoutine)putBreak, proc);
    VwSetSoRtn(RoutineReportFailure, (VwRoutine)reportFailure, proc);
    VwSetSoRtn(RoutineBeginTag, (VwRoutine)beginTag, proc);
    VwSetSoRtn(RoutineEndTag, (VwRoutine)endTag, proc);
    VwSetSoRtn(RoutineSetCharSet, (VwRoutine)setCharSet, proc);
    VwSetUser(0, 0, proc);  /* printers[0] */

    HostFileInfo info;
    int32_t status = VwStreamOpen(&stream.table, 1707, 0, &info, proc);
    if (status == 0) {
        VwStreamSection(&stream.table, proc);
        while (!printers[0].ended) VwStreamRead(&stream.table, proc);
    } else {
        fprintf(stderr, "%s: no ID3 tag\n", argv[1]);
    }

    VwStreamClose();
    VwLocalDown(0, &localWord);
    VwFreeProc(proc);
    streamClose(&stream.table);
    return status == 0 ? 0 : 1;
}
