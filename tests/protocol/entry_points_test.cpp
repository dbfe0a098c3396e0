// The entry points that need no file: the routine table, the registry of
// output routines, the instance record's life, the info answers, and the
// exported file-type table and version text.
#include <gtest/gtest.h>

#include <cstring>

#include "internals.h"
#include "loader.h"

using namespace testhost;

namespace {

// The tests reach the filter through this shared object, by export name with symbol() or through
// its table of typed entries. Those that need a record wrap one in an Instance tied to a Recorder,
// and hand it a MemoryStream as input. They then judge the filter from outside: by the bytes of
// the record, the calls the Recorder saw, the stream's counters and position, and the block counts
// of the host services.
const Filter& filter() { return Filter::get(); }

// ------------------------------------------------------------ routine table

VwRoutine marker(int slot) { return reinterpret_cast<VwRoutine>(static_cast<uintptr_t>(0xBAD00000u + slot)); }

// What a slot holds after the filter has filled the table: the marker put there beforehand (Host),
// a null pointer (Null), or the address of an exported function (Entry).
enum SlotContent { Host, Null, Entry };

// Expected contents of the slots that depend on the interface version. Slots 0 to 17, 34 and 35
// have no field because they come out the same in every case listed.
struct TableCase {
    uint16_t interfaceVersion;
    SlotContent slot18, slots19to22, slots23to33;
};

// The versions sit on both sides of each threshold: slot 18 is filled from 19 on, slots 19 to 22
// are cleared from 23 on, and slots 23 to 33 from 30 on. Below its threshold a slot must keep what
// the host had in it.
TEST(RoutineTable, WritesSlotsByInterfaceVersion) {
    const TableCase cases[] = {
        {18, Host, Host, Host},   {19, Entry, Host, Host}, {22, Entry, Host, Host},  {23, Entry, Null, Host},
        {29, Entry, Null, Host},  {30, Entry, Null, Null}, {31, Entry, Null, Null},  {0xFFFF, Entry, Null, Null},
        {1, Host, Host, Host},
    };
    // The index is the slot number, so the order matters. Slots 15 and 16 have no function and are
    // null here to keep VwStreamReadRecord at index 17.
    const void* expectedEntries[18] = {
        filter().symbol("VwStreamOpen"), filter().symbol("VwStreamSection"), filter().symbol("VwStreamRead"),
        filter().symbol("VwStreamTell"), filter().symbol("VwStreamSeek"),    filter().symbol("VwGetInfo"),
        filter().symbol("VwGetData"),    filter().symbol("VwSetData"),       filter().symbol("VwLocalUp"),
        filter().symbol("VwLocalDown"),  filter().symbol("VwAllocProc"),     filter().symbol("VwFreeProc"),
        filter().symbol("VwSetUser"),    filter().symbol("VwSetSoRtn"),      filter().symbol("VwStreamClose"),
        nullptr,                         nullptr,                            filter().symbol("VwStreamReadRecord"),
    };
    // With a null address as the expected value, a cleared slot would pass for a written one.
    for (const void* entry : {expectedEntries[0], expectedEntries[14], expectedEntries[17]}) ASSERT_NE(entry, nullptr);
    const void* doSpecial = filter().symbol("VwDoSpecial");
    ASSERT_NE(doSpecial, nullptr);

    for (const TableCase& c : cases) {
        SCOPED_TRACE("interfaceVersion " + std::to_string(c.interfaceVersion));
        FilterRoutines table;
        // A different marker in each slot tells an untouched slot from a written one, and also
        // from one that received its neighbour's value: slot 18 starts as 0xBAD00012.
        for (int i = 0; i < VW_ROUTINE_SLOTS; ++i) table.slot[i] = marker(i);
        filter().getRoutines(&table, c.interfaceVersion);

        // `entry` counts only when the content is Entry, so callers pass nullptr for slots that
        // can only be Host or Null. For version 22, slot 20 must still be 0xBAD00014; for version
        // 23 it must be null.
        auto expect = [&](int slot, SlotContent content, const void* entry) {
            const void* want = content == Host ? reinterpret_cast<const void*>(marker(slot))
                               : content == Null ? nullptr
                                                 : entry;
            EXPECT_EQ(reinterpret_cast<const void*>(table.slot[slot]), want) << "slot " << slot;
        };
        for (int i = 0; i < 18; ++i) expect(i, i == 15 || i == 16 ? Null : Entry, expectedEntries[i]);
        expect(18, c.slot18, doSpecial);
        for (int i = 19; i <= 22; ++i) expect(i, c.slots19to22, nullptr);
        for (int i = 23; i <= 33; ++i) expect(i, c.slots23to33, nullptr);
        expect(34, Null, nullptr);
        expect(35, Null, nullptr);
    }
}

// Version 1 already gets the first 18 slots, so 0 is the one version tested that writes no entry
// at all. Slots 34 and 35 are cleared even then.
TEST(RoutineTable, VersionZeroClearsOnlyTheLastTwoSlots) {
    FilterRoutines table;
    for (int i = 0; i < VW_ROUTINE_SLOTS; ++i) table.slot[i] = marker(i);
    filter().getRoutines(&table, 0);
    for (int i = 0; i < 34; ++i) EXPECT_EQ(table.slot[i], marker(i)) << "slot " << i;
    EXPECT_EQ(table.slot[34], nullptr);
    EXPECT_EQ(table.slot[35], nullptr);
}

TEST(RoutineTable, EntriesWithoutSlotsAreExportedAndHarmless) {
    for (const char* name : {"VwGetSectionDataFunc", "VwSetSectionDataFunc", "SODummy", "VwDoSpecial"})
        EXPECT_NE(filter().symbol(name), nullptr) << name;
    Recorder recorder;
    Instance instance(recorder);
    ASSERT_TRUE(instance.valid());
    MemoryStream stream(tag(3, text("TIT2", "A")));
    // The copy is taken once the instance is set up, so registered routines and user words are
    // part of what must stay unchanged.
    std::vector<uint8_t> before(reinterpret_cast<uint8_t*>(instance.proc),
                                reinterpret_cast<uint8_t*>(instance.proc) + sizeof(Id3Proc));
    // symbol() yields a bare address, so the call needs a signature. The two functions called this
    // way get a stream and an instance, and their results are ignored.
    auto plain = [&](const char* name) {
        return reinterpret_cast<int32_t (*)(HostStream, Id3Proc*)>(filter().symbol(name));
    };
    EXPECT_EQ(instance.entries.doSpecial(stream.handle(), instance.proc), 0);
    instance.entries.streamReadRecord(stream.handle(), instance.proc);
    instance.close(stream);
    plain("VwGetSectionDataFunc")(stream.handle(), instance.proc);
    plain("VwSetSectionDataFunc")(stream.handle(), instance.proc);
    std::vector<uint8_t> after(reinterpret_cast<uint8_t*>(instance.proc),
                               reinterpret_cast<uint8_t*>(instance.proc) + sizeof(Id3Proc));
    EXPECT_TRUE(before == after) << "an entry point that does nothing changed the instance record";
    // No stream operation was used and no output routine ran, so these calls had no effect through
    // the host either.
    EXPECT_EQ(stream.calls.total(), 0);
    EXPECT_TRUE(recorder.calls.empty());
}

// ------------------------------------------------------------ registry

using RecordBytes = std::vector<uint8_t>;

// Copies the raw bytes of the whole record, so a comparison notices a write to any field, not just
// to those a test names.
RecordBytes snapshot(const Id3Proc* proc) {
    auto* p = reinterpret_cast<const uint8_t*>(proc);
    return RecordBytes(p, p + sizeof(Id3Proc));
}

// The registry places whose content differs between two snapshots.
std::vector<size_t> changedPlaces(const RecordBytes& a, const RecordBytes& b) {
    // The result holds indexes into OutputRoutines, not routine ids. Storing the value a place
    // already has goes unnoticed, so a test must register a routine that differs from the current
    // one.
    std::vector<size_t> places;
    size_t base = offsetof(Id3Proc, OutputRoutines);
    for (size_t i = 0; i < VW_REGISTRY_PLACES; ++i) {
        if (std::memcmp(&a[base + i * sizeof(VwRoutine)], &b[base + i * sizeof(VwRoutine)], sizeof(VwRoutine)) != 0)
            places.push_back(i);
    }
    return places;
}

// Everything outside the registry is the same in both snapshots.
bool sameOutsideRegistry(const RecordBytes& a, const RecordBytes& b) {
    // Compares the bytes before the registry and those after it; `end` is the first byte past the
    // last place.
    size_t begin = offsetof(Id3Proc, OutputRoutines), end = begin + VW_REGISTRY_PLACES * sizeof(VwRoutine);
    return std::equal(a.begin(), a.begin() + begin, b.begin()) && std::equal(a.begin() + end, a.end(), b.begin() + end);
}

bool allPlacesHold(const Id3Proc* proc, VwRoutine routine) {
    for (VwRoutine r : proc->OutputRoutines)
        if (r != routine) return false;
    return true;
}

// A recognisable routine address that differs from the no-op. The tests that register it look at
// the pointer in the registry and do not rely on its being called.
VwRoutine someRoutine() { return Recorder::routine(RoutinePutChar); }

TEST(Registry, LocalUpPutsTheNoOpInEveryPlaceAndStoresTheWord) {
    Recorder recorder;
    // With false the Instance registers no routines, so the registry is seen just as VwLocalUp
    // left it.
    Instance instance(recorder, false);
    ASSERT_TRUE(instance.valid());
    ASSERT_NE(filter().soDummy, nullptr);
    EXPECT_TRUE(allPlacesHold(instance.proc, filter().soDummy));
    uint32_t word = 0;
    instance.entries.localUp(0xC0FFEE, &word, instance.proc);
    EXPECT_EQ(word, 0xC0FFEEu);
    word = 0;
    instance.entries.localDown(0xBEEF, &word);
    EXPECT_EQ(word, 0xBEEFu);
}

// The ids 1 to 123 without 119 and 120 make 121 registrations. Each must land in a place not used
// before, and together they must fill the registry, so ids and places match one to one.
TEST(Registry, EveryRegistrableIdHasAPlaceOfItsOwn) {
    Recorder recorder;
    Instance instance(recorder, false);
    ASSERT_TRUE(instance.valid());
    std::set<size_t> used;
    for (unsigned id = 1; id <= 123; ++id) {
        if (id == 119 || id == 120) continue;
        SCOPED_TRACE("routine id " + std::to_string(id));
        RecordBytes before = snapshot(instance.proc);
        instance.registerRoutine(static_cast<uint16_t>(id), someRoutine());
        RecordBytes after = snapshot(instance.proc);
        std::vector<size_t> changed = changedPlaces(before, after);
        // An id sharing a place with an earlier one would find someRoutine already there, and the
        // snapshots would show no change. The assertion also guards the reads of changed[0] below.
        ASSERT_EQ(changed.size(), 1u);
        EXPECT_EQ(instance.proc->OutputRoutines[changed[0]], someRoutine());
        EXPECT_TRUE(used.insert(changed[0]).second) << "place " << changed[0] << " is shared";
        EXPECT_TRUE(sameOutsideRegistry(before, after));
    }
    EXPECT_EQ(used.size(), static_cast<size_t>(VW_REGISTRY_PLACES));
}

TEST(Registry, IdsWithoutAPlaceChangeNothing) {
    Recorder recorder;
    Instance instance(recorder);
    ASSERT_TRUE(instance.valid());
    // 0 and 124 lie just outside the range, 119 and 120 are the gap within it, and 65535 is the
    // largest id the parameter can carry.
    for (uint16_t id : {0, 119, 120, 124, 200, 65535}) {
        RecordBytes before = snapshot(instance.proc);
        instance.registerRoutine(id, someRoutine());
        // Null is tried as well because a valid id stores it as the no-op, a different value from
        // someRoutine.
        instance.registerRoutine(id, nullptr);
        EXPECT_TRUE(before == snapshot(instance.proc)) << "routine id " << id;
    }
}

TEST(Registry, LaterRegistrationReplacesAndNullBecomesTheNoOp) {
    Recorder recorder;
    Instance instance(recorder, false);
    ASSERT_TRUE(instance.valid());
    instance.registerRoutine(RoutineSetCharSet, someRoutine());
    RecordBytes before = snapshot(instance.proc);
    instance.registerRoutine(RoutineSetCharSet, Recorder::routine(RoutineSetCharSet));
    // The place is found by comparing snapshots, so the test does not depend on how ids map to
    // places.
    std::vector<size_t> changed = changedPlaces(before, snapshot(instance.proc));
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(instance.proc->OutputRoutines[changed[0]], Recorder::routine(RoutineSetCharSet));
    instance.registerRoutine(RoutineSetCharSet, nullptr);
    EXPECT_EQ(instance.proc->OutputRoutines[changed[0]], filter().soDummy);
}

TEST(Registry, NullCharacterSetRoutineSilencesOnlyThatCall) {
    Recorder recorder;
    Instance instance(recorder);
    ASSERT_TRUE(instance.valid());
    instance.registerRoutine(RoutineSetCharSet, nullptr);
    MemoryStream stream(tag(3, text("TIT2", "A")));
    ASSERT_EQ(instance.open(stream), 0);
    EXPECT_EQ(instance.section(stream), 0);
    // The section calls before and after the character set must still come, in their usual order.
    EXPECT_EQ(joined(recorder.trace()), joined({"PutSectionType 9 0 0", "PutSectionInfo 27 16384 0 0"}));
}

TEST(Registry, LocalUpDiscardsEveryRegistration) {
    Recorder recorder;
    recorder.breaks.every = 1;  // would stop after every frame if it were still registered
    Instance instance(recorder);
    ASSERT_TRUE(instance.valid());
    // Fills every place first, then puts the Recorder's own routines over them, so that VwLocalUp
    // has a full registry to reset.
    for (unsigned id = 1; id <= 123; ++id) instance.registerRoutine(static_cast<uint16_t>(id), someRoutine());
    instance.registerAll();
    uint32_t word = 0;
    instance.entries.localUp(7, &word, instance.proc);
    EXPECT_TRUE(allPlacesHold(instance.proc, filter().soDummy));

    // Only the tag routines come back: the walk runs through without stopping,
    // since the no-op in PutBreak's place answers 0.
    instance.registerRoutine(RoutineBeginTag, Recorder::routine(RoutineBeginTag));
    instance.registerRoutine(RoutineEndTag, Recorder::routine(RoutineEndTag));
    MemoryStream stream(tag(3, text("TIT2", "A"), text("TPE1", "B"), text("TALB", "C")));
    ASSERT_EQ(instance.open(stream), 0);
    instance.section(stream);
    instance.read(stream);
    // The second number counts the frames from 1 and the last is the property: 118 for TIT2, 132
    // for TPE1, 105 for TALB.
    EXPECT_EQ(joined(skeletonOf(recorder.calls)), joined({
                                                      "BeginTag 2684420100 1 118",
                                                      "EndTag 2684420100 1",
                                                      "BeginTag 2684420100 2 132",
                                                      "EndTag 2684420100 2",
                                                      "BeginTag 2684420100 3 105",
                                                      "EndTag 2684420100 3",
                                                  }));
    // With PutBreak a no-op the Recorder sees no end break, so the saved step is what shows that
    // one read reached the end.
    EXPECT_EQ(instance.getData().readStep, StepDone);
}

TEST(Registry, UserWordsReachEveryRoutineAndSurviveOpen) {
    Recorder first, second;
    Instance instance(first);
    ASSERT_TRUE(instance.valid());
    // Replaces the words of `first` before the open. If opening reset them, or a routine got stale
    // ones, calls would turn up in `first` or count as user word errors in `second`.
    instance.entries.setUser(second.user1(), second.user2(), instance.proc);
    EXPECT_EQ(instance.proc->userData1, second.user1());
    EXPECT_EQ(instance.proc->userData2, second.user2());
    MemoryStream stream(tag(3, text("TIT2", "A")) + v1({"T"}));
    ASSERT_EQ(instance.open(stream), 0);
    instance.section(stream);
    instance.read(stream);
    EXPECT_TRUE(first.calls.empty());
    EXPECT_FALSE(second.calls.empty());
    EXPECT_EQ(second.endBreaks, 1);
    EXPECT_EQ(second.userWordErrors, 0);
}

// ------------------------------------------------------------ instance life

TEST(InstanceRecord, AllocationTakesOneLockedHostBlock) {
    auto& s = services();
    Recorder recorder;
    {
        // The inner scope ends the Instance before the last two checks, which expect its block
        // unlocked and freed.
        Instance instance(recorder, false);
        ASSERT_TRUE(instance.valid());
        EXPECT_EQ(s.allocSizes, std::vector<uint32_t>{sizeof(Id3Proc)});
        EXPECT_EQ(s.liveBlocks, 1);
        EXPECT_EQ(s.lockedBlocks, 1);
        // The record keeps its own handle, which VwFreeProc needs to release the block.
        EXPECT_NE(instance.proc->allocHandle, 0u);
    }
    EXPECT_EQ(s.liveBlocks, 0);
    EXPECT_EQ(s.lockedBlocks, 0);
}

TEST(InstanceRecord, RefusedMemoryGivesNoInstance) {
    services().refuseAll = true;
    EXPECT_EQ(filter().entries.allocProc(), nullptr);
    // One request only: the filter does not try again after a refusal.
    EXPECT_EQ(services().allocCalls, 1);
    EXPECT_EQ(services().liveBlocks, 0);
}

TEST(InstanceRecord, FreeingARecordWithoutHandleDoesNothing) {
    Recorder recorder;
    Instance instance(recorder, false);
    ASSERT_TRUE(instance.valid());
    // The handle is kept aside and put back at the end, so that the Instance can still free the
    // block when it goes out of scope.
    VwHandle handle = instance.proc->allocHandle;
    instance.proc->allocHandle = 0;
    instance.entries.freeProc(instance.proc);
    EXPECT_EQ(services().liveBlocks, 1);
    EXPECT_EQ(services().lockErrors, 0);
    instance.proc->allocHandle = handle;
}

TEST(InstanceRecord, InstancesAreIndependent) {
    Recorder a, b;
    Instance first(a), second(b);
    ASSERT_TRUE(first.valid() && second.valid());
    MemoryStream streamA(tag(3, text("TIT2", "A"), text("TPE1", "B")));
    MemoryStream streamB(v1({"Title"}));
    a.breaks.every = 1;
    ASSERT_EQ(first.open(streamA), 0);
    ASSERT_EQ(second.open(streamB), 0);
    first.section(streamA);
    second.section(streamB);
    // The reads of the two instances are interleaved, so state shared between them would show up
    // in the other's breaks, tag flags or frame index. After two reads the first has passed two of
    // its frames and not yet reached the end.
    first.read(streamA);   // stops after the first frame
    second.read(streamB);  // the whole trailer and the end
    first.read(streamA);
    EXPECT_EQ(b.endBreaks, 1);
    EXPECT_EQ(a.endBreaks, 0);
    EXPECT_EQ(first.proc->hasV1Tag, 0);
    EXPECT_EQ(second.proc->hasV2Tag, 0);
    EXPECT_EQ(first.getData().frameIndex, 2);
}

// ------------------------------------------------------------ info answers

struct InfoCase {
    uint16_t id;
    int16_t answer;
    // The exact bytes the call must store; empty for ids that are answered with 0.
    Bytes written;
};

// Low byte first, whatever the machine's own order: 16428 is 0x402C and becomes 2C 40.
Bytes le16s(std::initializer_list<uint16_t> values) {
    Bytes out;
    for (uint16_t v : values) {
        out.push_back(static_cast<uint8_t>(v));
        out.push_back(static_cast<uint8_t>(v >> 8));
    }
    return out;
}

TEST(Info, AnswersEachIdWithExactlyItsBytes) {
    // The explicit lengths 12 and 9 of the two texts take in the terminating zero, which the
    // filter must write too.
    const InfoCase cases[] = {
        {0, 0, {}},
        {1, 1, le16s({36})},
        {2, 1, le16s({16428})},
        {3, 1, le16s({0})},
        {4, 1, le16s({400})},
        {5, 1, le16s({440})},
        {6, 1, le16s({10})},
        {7, 1, le16s({1706, 1707, 1708, 1709, 1710, 1711, 1712, 1713, 1714, 1715})},
        {8, 1, bytesOf(std::string("Sep 21 2009", 12))},
        {9, 1, bytesOf(std::string("22:09:10", 9))},
        {10, 1, le16s({0})},
        {11, 1, le16s({0})},
        {12, 1, {0x78, 0x56, 0x34, 0x12}},
        {13, 1, {0, 0, 0, 0}},
        {14, 0, {}},
        {15, 0, {}},
        {255, 0, {}},
        {0xFFFF, 0, {}},
    };
    constexpr uint8_t Untouched = 0xEE;
    for (const InfoCase& c : cases) {
        // The buffer is larger than the longest answer, the 20 bytes of id 7. Expected bytes are
        // padded with the same filler, so one byte too many or too few fails.
        Bytes destination(64, Untouched);
        int16_t answer = filter().entries.getInfo(destination.data(), c.id);
        EXPECT_EQ(answer, c.answer) << "info " << c.id;
        Bytes expected = c.written;
        expected.resize(64, Untouched);
        EXPECT_EQ(destination, expected) << "info " << c.id;
    }
}

// ------------------------------------------------------------ exported data

TEST(ExportedData, FileTypeTableHoldsTenTabbedNames) {
    const char* names[VW_FILE_TYPES] = {
        "MPEG-1 audio - Layer 3, ID3v1.x",
        "MPEG-1 audio - Layer 3, ID3v2.x",
        "ID3 Ver 1.x",
        "ID3 Ver 2.x",
        "MPEG-1 audio - Layer 3",
        "MPEG-1 audio - Layer 1",
        "MPEG-1 audio - Layer 2",
        "MPEG-2 audio - Layer 1",
        "MPEG-2 audio - Layer 2",
        "MPEG-2 audio - Layer 3",
    };
    const auto* bytes = reinterpret_cast<const uint8_t*>(filter().fileTypes);
    ASSERT_NE(bytes, nullptr);
    for (int i = 0; i < VW_FILE_TYPES; ++i) {
        const uint8_t* entry = bytes + 36 * i;
        // An entry is a 16-bit number, a tab, the name, then zeros up to 36 bytes. The first
        // begins AA 06 09, since 1706 is 0x06AA; its 31-character name ends at byte 34 and leaves
        // two zeros.
        Bytes expected = le16s({static_cast<uint16_t>(1706 + i)}) + Bytes{'\t'} + bytesOf(names[i]);
        expected.resize(36, 0);
        EXPECT_EQ(Bytes(entry, entry + 36), expected) << "entry " << i;
    }
}

TEST(ExportedData, VersionTextFillsItsField) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(filter().version);
    ASSERT_NE(bytes, nullptr);
    Bytes expected = bytesOf("ZAX_VER=8.3.2.5378");
    // The rest of the field must be zero, not merely the byte after the text.
    expected.resize(VW_VERSION_SIZE, 0);
    EXPECT_EQ(Bytes(bytes, bytes + VW_VERSION_SIZE), expected);
}

// ------------------------------------------------------------ save record

TEST(SaveRecord, GetAndSetCopyThe36BytesUnchanged) {
    Recorder recorder;
    Instance from(recorder), to(recorder);
    ASSERT_TRUE(from.valid() && to.valid());
    auto* fromBytes = reinterpret_cast<uint8_t*>(&from.proc->save);
    // Every byte gets a different value, 0x30 to 0x53, so a byte dropped or moved in the copy
    // shows.
    for (int i = 0; i < VW_SAVE_SIZE; ++i) fromBytes[i] = static_cast<uint8_t>(0x30 + i);

    // Eight bytes of filler past the record reveal a VwGetData that writes too much.
    uint8_t out[VW_SAVE_SIZE + 8];
    std::memset(out, 0xEE, sizeof out);
    from.entries.getData(out, from.proc);
    EXPECT_EQ(Bytes(out, out + VW_SAVE_SIZE), Bytes(fromBytes, fromBytes + VW_SAVE_SIZE));
    EXPECT_EQ(Bytes(out + VW_SAVE_SIZE, out + sizeof out), Bytes(8, 0xEE));

    RecordBytes before = snapshot(to.proc);
    to.entries.setData(out, to.proc);
    RecordBytes after = snapshot(to.proc);
    // This compares the first bytes of the instance, so it also requires the save record to stay
    // at the start of Id3Proc.
    EXPECT_EQ(Bytes(after.begin(), after.begin() + VW_SAVE_SIZE), Bytes(fromBytes, fromBytes + VW_SAVE_SIZE));
    EXPECT_TRUE(std::equal(after.begin() + VW_SAVE_SIZE, after.end(), before.begin() + VW_SAVE_SIZE))
        << "VwSetData wrote past the save record";
}

TEST(SaveRecord, TellThenSeekReturnsTheStreamToTheToldPosition) {
    Recorder recorder;
    Instance instance(recorder);
    ASSERT_TRUE(instance.valid());
    MemoryStream stream(audio(4000));
    stream.position = 1234;
    EXPECT_EQ(instance.tell(stream), 0);
    EXPECT_EQ(instance.getData().streamPos, 1234u);
    // Moved away from the told position, so that only a real seek can bring it back to 1234.
    stream.position = 3000;
    EXPECT_EQ(instance.seek(stream), 0);
    EXPECT_EQ(stream.position, 1234u);
}

TEST(SaveRecord, SeekPassesTheStreamStatusThrough) {
    Recorder recorder;
    Instance instance(recorder);
    ASSERT_TRUE(instance.valid());
    MemoryStream stream(audio(100));
    // Positive values and both ends of the signed 16-bit range show that the status is returned as
    // it is, not reduced to 0 or -1.
    for (int32_t status : {-1, -7, 5, -32768, 32767}) {
        stream.seekStatus = status;
        EXPECT_EQ(instance.seek(stream), status);
    }
}

}  // namespace
