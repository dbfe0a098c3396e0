/*
 * vs_abi.h - everything a host engine sees of the ID3 filter: the stream
 * table, the services the host supplies, the output routine ids and
 * constants, and the records that cross the boundary. C-compatible; the
 * layouts are pinned below for 32-bit and 64-bit builds.
 */
#ifndef VS_ABI_H
#define VS_ABI_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define VW_EXPORT __attribute__((visibility("default")))
#else
#define VW_EXPORT
#endif

/* ---------------------------------------------------------------- stream */

/* A host stream object begins with this table of nine operation pointers;
 * a HostStream is the address of the table (the host's own data follows it). */
typedef struct VwStreamTable VwStreamTable;
typedef VwStreamTable* HostStream;

typedef int32_t (*VwStreamCloseFn)(HostStream stream);
typedef int32_t (*VwStreamReadFn)(HostStream stream, void* buffer, uint32_t count, uint32_t* countRead);
typedef int32_t (*VwStreamSeekFn)(HostStream stream, uint16_t origin, int32_t offset);
typedef int32_t (*VwStreamTellFn)(HostStream stream, uint32_t* position);
typedef int32_t (*VwStreamGetInfoFn)(HostStream stream, uint32_t query, uint32_t zero);
typedef int32_t (*VwStreamOpenFn)(HostStream* opened, uint32_t openType, const void* openSpec, uint32_t one);
typedef int32_t (*VwStreamSeek64Fn)(HostStream stream, uint16_t origin, uint32_t offsetLow, int32_t offsetHigh);
typedef int32_t (*VwStreamTell64Fn)(HostStream stream, int64_t* position);

struct VwStreamTable {
    VwStreamCloseFn Close;
    VwStreamReadFn Read;
    void* Unused;
    VwStreamSeekFn Seek;
    VwStreamTellFn Tell;
    VwStreamGetInfoFn GetInfo;
    VwStreamOpenFn Open;
    VwStreamSeek64Fn Seek64;
    VwStreamTell64Fn Tell64;
};

enum {
    SeekFromStart = 0,
    SeekFromCurrent = 1,
    SeekFromEnd = 2
};

enum {
    Query64BitSeek = 24, /* GetInfo: answer 0 means Seek64 and Tell64 exist */
    OpenByName = 1,      /* Open: the argument is a zero-terminated name */
    OpenRelative = 9     /* Open: the argument is a RelativeOpenRecord */
};

#define VW_RELATIVE_NAME_SIZE 280
typedef struct RelativeOpenRecord {
    HostStream reference;
    char name[VW_RELATIVE_NAME_SIZE];
} RelativeOpenRecord;

/* ------------------------------------------------------- host services */

/* Movable memory and the global-option query, exported by the host program
 * and resolved when the filter is loaded. */
typedef uintptr_t VwHandle;
VwHandle SYSNativeAlloc(uint32_t size);
void* SYSNativeLock(VwHandle handle);
void SYSNativeUnlock(VwHandle handle);
void SYSNativeFree(VwHandle handle);
int32_t UTGetGlobalOption(uint32_t option, void* value, uint32_t* size);

enum { CharBufferOption = 112 };

/* Field marks, for a host that splits a property into its fields and values.
 * When UTGetGlobalOption(FieldMarksOption, value, &size) answers 0 with the
 * four bytes of FieldMarksAsked (size 4), every boundary between two fields
 * of a property is marked by PutSpecialChar(SpecialFieldMark) just before
 * the one space that separates them, and every boundary between two values
 * of a field by PutSpecialChar(SpecialValueMark) just before the " / " that
 * separates them. The characters are the same with and without marks. The
 * option is asked once at the start of every VwStreamRead (so a fresh
 * instance that resumes a restored position marks alike); any other answer
 * leaves the marks off. Fields that abut without a space (RVA2's
 * identification and its first channel) have no mark between them. */
enum { FieldMarksOption = 0x564D4B53 };
#define FieldMarksAsked 0x4D41524Bu

/* ------------------------------------------------------ output routines */

typedef uint32_t VwUserWord;

/* Registrable routine ids (VwSetSoRtn). */
enum {
    RoutinePutChar = 1,
    RoutinePutSpecialChar = 2,
    RoutinePutBreak = 5,
    RoutinePutSectionType = 18,
    RoutineReportFailure = 20,
    RoutineBeginTag = 49,
    RoutineEndTag = 50,
    RoutineSetCharSet = 90,
    RoutinePutSectionInfo = 99
};

/* Registry places: ids 1..118 and 121..123. */
#define VW_REGISTRY_PLACES 121

typedef void (*VwRoutine)(void);
typedef void (*VwPutCharFn)(uint32_t code, VwUserWord user1, VwUserWord user2);
typedef void (*VwPutSpecialCharFn)(uint32_t code, VwUserWord user1, VwUserWord user2);
typedef int16_t (*VwPutBreakFn)(uint32_t type, uint32_t zero, VwUserWord user1, VwUserWord user2);
typedef void (*VwPutSectionTypeFn)(uint32_t a, uint32_t b, uint32_t c, VwUserWord user1, VwUserWord user2);
typedef void (*VwReportFailureFn)(uint32_t code, VwUserWord user1, VwUserWord user2);
typedef void (*VwBeginTagFn)(uint32_t type, int32_t id, const uint32_t* data, VwUserWord user1, VwUserWord user2);
typedef void (*VwEndTagFn)(uint32_t type, int32_t id, VwUserWord user1, VwUserWord user2);
typedef void (*VwSetCharSetFn)(uint32_t charSet, VwUserWord user1, VwUserWord user2);
typedef void (*VwPutSectionInfoFn)(uint32_t a, uint32_t b, uint32_t c, uint32_t d, VwUserWord user1,
                                   VwUserWord user2);

#define TagTypeProperty 0xA0010004u
#define TagTypePropertyName 0x201C0000u
#define CharSetLatin1 0x00080101u
#define CharSetUnicode 0x14B00000u
#define SpecialLineBreak 5u
#define SpecialFieldMark 30u /* only to a host that asked for field marks */
#define SpecialValueMark 31u
#define BreakEnd 2u
#define BreakFrame 11u
#define FailureShortV1Tag 1u

/* ------------------------------------------------------ property numbers */

/* The number BeginTag carries as tag data for a property says what the value
 * is. One X(name, number, label) per number; a host may build its own tables
 * from the list. The ID3v2.2 spelling of a frame and the matching ID3v1 field
 * share the number of the four-letter frame. A user-defined frame (TXXX,
 * WXXX) is numbered VwPropertyUserDefinedBase + its tag id instead. */
#define VW_PROPERTIES(X) \
    X(AudioEncryption, 77, "audio encryption") \
    X(AttachedPicture, 78, "attached picture") \
    X(AudioSeekPointIndex, 79, "audio seek point index") \
    X(Comment, 80, "comment") \
    X(Commercial, 81, "commercial") \
    X(EncryptionRegistration, 82, "encryption method registration") \
    X(Equalisation, 83, "equalisation") \
    X(Equalisation24, 84, "equalisation (v2.4)") \
    X(EventTimingCodes, 85, "event timing codes") \
    X(EncapsulatedObject, 86, "general encapsulated object") \
    X(GroupRegistration, 87, "group identification registration") \
    X(LinkedInformation, 89, "linked information") \
    X(MpegLookupTable, 91, "MPEG location lookup table") \
    X(Ownership, 92, "ownership") \
    X(Private, 93, "private") \
    X(PlayCounter, 94, "play counter") \
    X(Popularimeter, 95, "popularimeter") \
    X(PositionSync, 96, "position synchronisation") \
    X(RecommendedBufferSize, 97, "recommended buffer size") \
    X(RelativeVolume, 98, "relative volume adjustment") \
    X(RelativeVolume24, 99, "relative volume adjustment (v2.4)") \
    X(Reverb, 100, "reverb") \
    X(Seek, 101, "seek") \
    X(SyncedLyrics, 103, "synchronised lyrics") \
    X(AlbumTitle, 105, "album title") \
    X(BeatsPerMinute, 106, "beats per minute") \
    X(Composer, 107, "composer") \
    X(ContentType, 108, "content type") \
    X(Copyright, 109, "rights notice") \
    X(Date, 110, "date") \
    X(PlaylistDelay, 111, "playlist delay") \
    X(EncodedBy, 112, "encoded by") \
    X(Lyricist, 113, "lyricist") \
    X(FileType, 114, "file type") \
    X(Time, 115, "time") \
    X(InvolvedPeople, 116, "involved people list") \
    X(ContentGroup, 117, "content group description") \
    X(Title, 118, "title") \
    X(Subtitle, 119, "subtitle") \
    X(InitialKey, 120, "initial key") \
    X(Languages, 121, "languages") \
    X(Length, 122, "length") \
    X(MusicianCredits, 123, "musician credits list") \
    X(Mood, 124, "mood") \
    X(MediaType, 125, "media type") \
    X(OriginalAlbum, 126, "source album title") \
    X(OriginalFilename, 127, "source filename") \
    X(OriginalLyricist, 128, "source lyricist") \
    X(OriginalArtist, 129, "source artist") \
    X(OriginalYear, 130, "source release year") \
    X(FileOwner, 131, "file owner") \
    X(LeadPerformer, 132, "lead performer") \
    X(Band, 133, "band or accompaniment") \
    X(Conductor, 134, "conductor") \
    X(RemixedBy, 135, "interpreted or remixed by") \
    X(PartOfSet, 136, "part of a set") \
    X(ProducedNotice, 137, "produced notice") \
    X(Publisher, 138, "publisher") \
    X(TrackNumber, 139, "track number") \
    X(RecordingDates, 140, "recording dates") \
    X(RadioStationName, 141, "internet radio station name") \
    X(RadioStationOwner, 142, "internet radio station owner") \
    X(Size, 143, "size") \
    X(Isrc, 144, "ISRC") \
    X(AlbumSortOrder, 145, "album sort order") \
    X(PerformerSortOrder, 146, "performer sort order") \
    X(TitleSortOrder, 147, "title sort order") \
    X(EncoderSettings, 148, "encoding software and settings") \
    X(SetSubtitle, 149, "set subtitle") \
    X(Year, 150, "year") \
    X(UniqueFileId, 151, "unique file identifier") \
    X(TermsOfUse, 152, "terms of use") \
    X(UnsyncedLyrics, 153, "unsynchronised lyrics") \
    X(CommercialUrl, 154, "commercial information") \
    X(CopyrightUrl, 155, "legal information") \
    X(AudioFileUrl, 156, "official audio file webpage") \
    X(ArtistUrl, 157, "official artist webpage") \
    X(AudioSourceUrl, 158, "official audio source webpage") \
    X(RadioStationUrl, 159, "official internet radio station homepage") \
    X(PaymentUrl, 160, "payment") \
    X(PublisherUrl, 161, "publisher's official webpage")

#define VW_PROPERTY_NUMBER(name, number, label) VwProperty##name = number,
enum VwPropertyNumber {
    VW_PROPERTIES(VW_PROPERTY_NUMBER)
    VwPropertyUserDefinedBase = 500
};
#undef VW_PROPERTY_NUMBER

/* A short English label for a property number ("title"), or NULL for a
 * number that names no frame kind (user-defined numbers included). */
static inline const char* VwPropertyLabel(uint32_t number) {
    switch (number) {
#define VW_PROPERTY_LABEL(name, number, label) \
    case number: return label;
        VW_PROPERTIES(VW_PROPERTY_LABEL)
#undef VW_PROPERTY_LABEL
        default: return NULL;
    }
}

/* VwGetInfo's info ids: the record sizes, the file types, the date and time
 * of the build, and ids answered with fixed numbers whose meaning is the
 * host's (VW_INFO_NUMBER_4 and so on; 0 where none is given). */
enum {
    InfoSaveSize = 1,         /* 16-bit: VW_SAVE_SIZE */
    InfoFilterStateSize = 2,  /* 16-bit: VW_FILTER_STATE_SIZE */
    InfoNumber3 = 3,          /* 16-bit */
    InfoNumber4 = 4,          /* 16-bit */
    InfoNumber5 = 5,          /* 16-bit */
    InfoFileTypeCount = 6,    /* 16-bit: VW_FILE_TYPES */
    InfoFileTypeIds = 7,      /* VW_FILE_TYPES 16-bit ids, in VwGenOverlayId's order */
    InfoBuildDate = 8,        /* VW_BUILD_DATE and its 0 byte */
    InfoBuildTime = 9,        /* VW_BUILD_TIME and its 0 byte */
    InfoNumber10 = 10,        /* 16-bit */
    InfoNumber11 = 11,        /* 16-bit */
    InfoNumber12 = 12,        /* 32-bit */
    InfoNumber13 = 13         /* 32-bit */
};
#define VW_INFO_NUMBER_4 400u
#define VW_INFO_NUMBER_5 440u
#define VW_INFO_NUMBER_12 0x12345678u
#define VW_BUILD_DATE "Sep 21 2009"
#define VW_BUILD_TIME "22:09:10"

/* What the filter says of every file, whose meaning is the host's: the first
 * word of HostFileInfo at open, and the arguments of PutSectionType and
 * PutSectionInfo at section start. */
enum {
    FilterFileClass = 9,
    FilterSectionType = 9,
    FilterSectionInfo1 = 27,
    FilterSectionInfo2 = 0x4000
};

/* ------------------------------------------------------------- records */

#define VW_SAVE_SIZE 36
#define VW_WORK_BUFFER_SIZE 16384
#define VW_FILTER_STATE_SIZE 16428

/* VwStreamOpen's answer for a file that carries neither an ID3v2 tag nor an
 * ID3v1 trailer. */
enum { StatusNotId3 = -10 };

/* The whole resumable reading state; hosts keep it as an opaque 36 bytes.
 * Every offset in this record and in Id3Proc is frozen: hosts store the 36
 * bytes between sessions and index the instance record by these offsets. */
typedef struct Id3Save {
    uint32_t streamPos;
    int16_t readStep;
    uint16_t reserved0;
    uint32_t framePos;
    int32_t frameIndex;
    uint8_t versionMajor;
    uint8_t tagFlags; /* the tag header's flags (0x80: unsynchronised) */
    int16_t extHeaderFlag;
    uint32_t tagEnd;
    uint32_t audioStart; /* where the tags at the start end, once they have; nothing found from the end lies before it */
    uint32_t itemsLeft;  /* the items of an APE tag not yet read */
    uint8_t endTags;     /* the tags found at the end of the file begun so far, in file order */
    uint8_t readMode;    /* how open found the stream to read: 1 exactly, 2 with runs ahead; 0 not known */
    uint8_t reserved[2];
} Id3Save;

/* The instance record, one host memory block per open file. */
typedef struct Id3Proc {
    Id3Save save;
    uint8_t workBuffer[VW_WORK_BUFFER_SIZE];
    int16_t byteOrder; /* 1 little-endian, 2 big-endian, 0 after open */
    int16_t hasV1Tag;
    int16_t hasV2Tag;
    uint8_t fieldMarks; /* 1 when the host asked for field marks */
    uint8_t reservedState;
    VwRoutine OutputRoutines[VW_REGISTRY_PLACES];
    VwUserWord userData1;
    VwUserWord userData2;
    VwHandle allocHandle;
} Id3Proc;

/* The host's routine table that VwGetRtns fills. */
#define VW_ROUTINE_SLOTS 36
typedef struct FilterRoutines {
    VwRoutine slot[VW_ROUTINE_SLOTS];
} FilterRoutines;

enum {
    SlotStreamOpen = 0,
    SlotStreamSection = 1,
    SlotStreamRead = 2,
    SlotStreamTell = 3,
    SlotStreamSeek = 4,
    SlotGetInfo = 5,
    SlotGetData = 6,
    SlotSetData = 7,
    SlotLocalUp = 8,
    SlotLocalDown = 9,
    SlotAllocProc = 10,
    SlotFreeProc = 11,
    SlotSetUser = 12,
    SlotSetSoRtn = 13,
    SlotStreamClose = 14,
    SlotStreamReadRecord = 17,
    SlotDoSpecial = 18
};

/* The slots VwGetRtns sets to null: 15 and 16 with the entry points, the
 * slots from SlotNullSince23 with VwInterfaceNull19To22 or a later interface
 * version, those from SlotNullSince30 with VwInterfaceCurrent or later, and
 * the last two always (also for interface version 0). */
enum {
    SlotNullFirst = 15,
    SlotNullLast = 16,
    SlotNullSince23First = 19,
    SlotNullSince23Last = 22,
    SlotNullSince30First = 23,
    SlotNullSince30Last = 33,
    SlotNullAlwaysFirst = 34
};

/* VwGetRtns's interface versions: from VwInterfaceDoSpecial on slot 18 holds
 * VwDoSpecial; a current host passes VwInterfaceCurrent. */
enum {
    VwInterfaceDoSpecial = 19,
    VwInterfaceNull19To22 = 23,
    VwInterfaceCurrent = 30
};

/* One entry of VwGenOverlayId: a file type and "\t" + display name. */
#define VW_FILE_TYPES 10
#define VW_FILE_TYPE_FIRST 1706
typedef struct VwFileType {
    uint16_t fileTypeId;
    char name[34];
} VwFileType;

#define VW_VERSION_SIZE 32

/* The host's file-information record: the filter writes the first word and
 * the type name at byte 12; everything else is the host's. */
typedef struct HostFileInfo {
    uint32_t fileClass;
    uint8_t hostOwned[8];
    char typeName[32];
} HostFileInfo;

/* --------------------------------------------------------- entry points */

VW_EXPORT void VwGetRtns(FilterRoutines* routines, uint16_t interfaceVersion);
VW_EXPORT Id3Proc* VwAllocProc(void);
VW_EXPORT void VwFreeProc(Id3Proc* proc);
VW_EXPORT void VwLocalUp(uint32_t word, uint32_t* destination, Id3Proc* proc);
VW_EXPORT void VwLocalDown(uint32_t word, uint32_t* destination);
VW_EXPORT void VwSetSoRtn(uint16_t routineId, VwRoutine routine, Id3Proc* proc);
VW_EXPORT void VwSetUser(VwUserWord user1, VwUserWord user2, Id3Proc* proc);
VW_EXPORT int16_t VwGetInfo(void* destination, uint16_t infoId);
VW_EXPORT void VwGetData(void* destination, Id3Proc* proc);
VW_EXPORT void VwSetData(const void* source, Id3Proc* proc);
VW_EXPORT int32_t VwStreamTell(HostStream stream, Id3Proc* proc);
VW_EXPORT int32_t VwStreamSeek(HostStream stream, Id3Proc* proc);
VW_EXPORT void VwStreamClose(void);
VW_EXPORT void VwStreamReadRecord(void);
VW_EXPORT int32_t VwDoSpecial(void);
VW_EXPORT void VwGetSectionDataFunc(void);
VW_EXPORT void VwSetSectionDataFunc(void);
VW_EXPORT int32_t SODummy(void);
VW_EXPORT int32_t VwStreamOpen(HostStream stream, uint16_t fileTypeId, uint32_t unused, HostFileInfo* info,
                               Id3Proc* proc);
VW_EXPORT int32_t VwStreamSection(HostStream stream, Id3Proc* proc);
VW_EXPORT int32_t VwStreamRead(HostStream stream, Id3Proc* proc);

VW_EXPORT extern const VwFileType VwGenOverlayId[VW_FILE_TYPES];
VW_EXPORT extern const char filterver[VW_VERSION_SIZE];

/* ------------------------------------------------------------- pinning */

#if defined(__cplusplus)
#define VW_PIN(cond, msg) static_assert(cond, msg)
#else
#define VW_PIN(cond, msg) _Static_assert(cond, msg)
#endif

#define VW_PTR sizeof(void*)

VW_PIN(sizeof(Id3Save) == VW_SAVE_SIZE, "Id3Save is 36 bytes");
VW_PIN(offsetof(Id3Save, streamPos) == 0, "streamPos");
VW_PIN(offsetof(Id3Save, readStep) == 4, "readStep");
VW_PIN(offsetof(Id3Save, framePos) == 8, "framePos");
VW_PIN(offsetof(Id3Save, frameIndex) == 12, "frameIndex");
VW_PIN(offsetof(Id3Save, versionMajor) == 16, "versionMajor");
VW_PIN(offsetof(Id3Save, tagFlags) == 17, "tagFlags");
VW_PIN(offsetof(Id3Save, extHeaderFlag) == 18, "extHeaderFlag");
VW_PIN(offsetof(Id3Save, tagEnd) == 20, "tagEnd");
VW_PIN(offsetof(Id3Save, audioStart) == 24, "audioStart");
VW_PIN(offsetof(Id3Save, itemsLeft) == 28, "itemsLeft");
VW_PIN(offsetof(Id3Save, endTags) == 32, "endTags");
VW_PIN(offsetof(Id3Save, readMode) == 33, "readMode");

VW_PIN(offsetof(Id3Proc, workBuffer) == 36, "workBuffer follows Id3Save");
VW_PIN(offsetof(Id3Proc, byteOrder) == 16420, "byteOrder");
VW_PIN(offsetof(Id3Proc, hasV1Tag) == 16422, "hasV1Tag");
VW_PIN(offsetof(Id3Proc, hasV2Tag) == 16424, "hasV2Tag");
VW_PIN(offsetof(Id3Proc, fieldMarks) == 16426, "fieldMarks");
VW_PIN(offsetof(Id3Proc, OutputRoutines) == (VW_PTR == 4 ? 16428 : 16432), "registry follows the filter state");
VW_PIN(offsetof(Id3Proc, userData1) == offsetof(Id3Proc, OutputRoutines) + VW_REGISTRY_PLACES * VW_PTR,
       "user words follow the registry");
VW_PIN(offsetof(Id3Proc, userData2) == offsetof(Id3Proc, userData1) + 4, "userData2");
VW_PIN(offsetof(Id3Proc, allocHandle) == (VW_PTR == 4 ? 16920 : 17408), "allocHandle");
VW_PIN(sizeof(Id3Proc) == (VW_PTR == 4 ? 16924 : 17416), "Id3Proc size");

VW_PIN(sizeof(FilterRoutines) == VW_ROUTINE_SLOTS * VW_PTR, "36 pointer-sized slots");
VW_PIN(sizeof(VwStreamTable) == 9 * VW_PTR, "nine stream operations");
VW_PIN(offsetof(VwStreamTable, Seek) == 3 * VW_PTR, "Seek is slot 3");
VW_PIN(offsetof(VwStreamTable, Tell64) == 8 * VW_PTR, "Tell64 is slot 8");
VW_PIN(sizeof(VwFileType) == 36, "file-type entry is 36 bytes");
VW_PIN(offsetof(VwFileType, name) == 2, "name follows the id");
VW_PIN(offsetof(HostFileInfo, typeName) == 12, "type name at byte 12");
VW_PIN(offsetof(RelativeOpenRecord, name) == VW_PTR, "name follows the reference");

#ifdef __cplusplus
}
#endif

#endif
