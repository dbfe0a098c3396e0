/*
 * Builds a stream from one fuzz input, performs its operations on both a CharReader and a Model,
 * and returns the disagreements as text. The control bytes settle the stream and the expected
 * buffer size, then a loop decodes one operation at a time and hands it to a lambda, which calls
 * the reader, works out the right answer from the model and moves the model along. checkRecord
 * follows after each operation, and the first operation with a violation ends the loop. The reader
 * is then released, and the shared option and file table are put back.
 */
#include "charreader_check.h"

#include <cstring>

#include "input/bufio.h"
#include "memory_stream.h"
#include "services.h"

namespace robustness {

using testhost::FileTable;
using testhost::MemoryStream;

namespace {

// Cursor over the fuzz input. Past the end byte() yields 0, so an operation whose argument bytes
// are cut off still decodes, with zeros for the rest.
struct Program {
    const uint8_t* data;
    size_t size;
    size_t at;
    bool done() const { return at >= size; }
    uint8_t byte() { return at < size ? data[at++] : 0; }
    int16_t i16() {
        // The low byte is read in a statement of its own, which fixes the order of the two reads:
        // 0x34 0x12 gives 0x1234, and 0xFF 0xFF gives -1.
        uint16_t low = byte();
        return int16_t(low | uint16_t(byte() << 8));
    }
};

// The pattern repeats after 251 bytes, a prime, so it never lines up with a buffer size: a reader
// that is off by 1024 bytes delivers a different value. The salt tells streams apart; salt 0
// starts with 3, salt 17 with 20.
std::vector<uint8_t> contents(size_t n, unsigned salt) {
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i) bytes[i] = uint8_t((i * 7 + 3 + salt) % 251);
    return bytes;
}

// What the reader's user sees: a position over the bytes. A take that meets
// the end of the data (or a failing read) answers -1 and counts as taken, so
// the position reads one further until a byte arrives or a seek moves it.
// A seek that fails outside the window leaves the window wherever the stream
// stood; from then on only the record's soundness is checked.
struct Model {
    const std::vector<uint8_t>& data;
    int64_t pos = 0;
    bool atEnd = false;
    // Nothing sets this back to true. Later operations still reach the reader, but their answers
    // are no longer compared.
    bool known = true;

    int64_t size() const { return int64_t(data.size()); }
    int64_t tell() const { return atEnd ? pos + 1 : pos; }
    void moveTo(int64_t target) {
        pos = target;
        atEnd = false;
    }
};

constexpr uint32_t ShortReads[8] = {UINT32_MAX, 1, 7, 100, 1000, 1500, 3000, 5000};

}  // namespace

std::vector<std::string> checkCharReaderInput(const uint8_t* data, size_t size) {
    std::vector<std::string> violations;
    Program program{data, size, 0};
    const uint8_t control = program.byte();
    // The length runs from 0 to 12,288, which is more than the largest expected buffer of 8 KB, so
    // longer streams need refills.
    const size_t length = (size_t(program.byte()) | size_t(program.byte()) << 8) % 12289;
    const uint8_t standing = program.byte();

    const uint32_t options[8] = {0, 1, 2, 3, 4, 0, uint32_t(VW_CHAR_BUFFER_MAX_KB) + 1, 8};
    const uint32_t option = options[control & 0x07];
    const bool readable = (control & 0x07) != 0;
    // The size the reader must settle on: a missing option, 0 or a value above the maximum all
    // fall back to 2 KB.
    const uint32_t kilobytes = readable && option >= 1 && option <= VW_CHAR_BUFFER_MAX_KB ? option : 2;
    auto& services = testhost::services();
    if (readable) {
        // Just the first four bytes carry the option. The 0xEE filling shows up in the number if
        // more than those four are read as the value.
        std::vector<uint8_t> value(16, 0xEE);
        std::memcpy(value.data(), &option, sizeof option);
        services.options[CharBufferOption] = value;
    } else {
        services.options.erase(CharBufferOption);
    }

    const std::vector<uint8_t> bytes = contents(length, 0);
    const std::vector<uint8_t> companionBytes = contents(300, 17);
    FileTable table;
    table.files["song.cue"] = companionBytes;
    // The table is a local, so the pointer to it must not outlive this call; both returns put the
    // outer table back.
    FileTable* outerTable = MemoryStream::currentTable();
    MemoryStream::currentTable() = &table;

    MemoryStream stream(bytes, &table);
    stream.getInfoAnswer = (control & 0x08) ? 1 : 0;
    stream.maxReadChunk = ShortReads[control >> 5];
    stream.position = standing;
    const bool wide = stream.getInfoAnswer == 0;

    // The model starts at 0 wherever the stream stands. With `standing` at 200 the first take must
    // still deliver byte 0.
    Model model{bytes};
    size_t opIndex = 0;
    std::string opName = "making the reader";
    // Captures opIndex and opName by reference, so a message names the operation under way; index
    // 0 is the making of the reader. At most 8 messages are kept.
    auto fail = [&](const std::string& what) {
        if (violations.size() < 8) violations.push_back("op " + std::to_string(opIndex) + " " + opName + ": " + what);
    };

    CharReader* reader = VwBlockToChar(stream.handle());
    if (!reader) {
        fail("no reader");
        MemoryStream::currentTable() = outerTable;
        return violations;
    }
    if (reader->bufferSize != int32_t(kilobytes * 1024))
        fail("buffer of " + std::to_string(reader->bufferSize) + " bytes, expected " +
             std::to_string(kilobytes * 1024));

    auto checkRecord = [&] {
        if (reader->filled < 0 || reader->filled > reader->bufferSize)
            fail("filled " + std::to_string(reader->filled) + " outside the buffer");
        if (reader->left < -1 || reader->left > reader->filled)
            fail("left " + std::to_string(reader->left) + " with filled " + std::to_string(reader->filled));
        // With 2048 bytes filled and 2000 left, next must be buffer + 48. It is not checked when
        // nothing is left, as no byte is then taken through it.
        if (reader->left > 0 && reader->next != reader->buffer + (reader->filled - reader->left))
            fail("next is not buffer + filled - left");
        if (reader->left == -1 && reader->filled != 0) fail("the end state with bytes in the buffer");
        // The 32-bit tell must equal the low 32 bits of the 64-bit one, also for positions beyond
        // 4 GB.
        if (uint32_t(VwCharTell64(reader)) != VwCharTell(reader)) fail("the two tells disagree");
    };

    auto take = [&] {
        // Noted before the take changes it, because it decides what to expect: a byte already in
        // the buffer must arrive even while the stream's reads fail. Otherwise vxfilbuf both
        // refills and answers the next byte.
        const bool buffered = reader->left > 0;
        int got;
        if (buffered) {
            reader->left--;
            got = *reader->next++;
        } else {
            got = vxfilbuf(reader);
        }
        if (!model.known) return;
        int expected;
        if (buffered) {
            if (model.atEnd || model.pos >= model.size()) {
                fail("a buffered byte where the data has ended");
                model.known = false;
                return;
            }
            expected = bytes[size_t(model.pos)];
        } else {
            // A failed take leaves pos alone, so once reads work again the same byte is expected,
            // not the one after it.
            const bool delivers = stream.readStatus == 0 && model.pos >= 0 && model.pos < model.size();
            expected = delivers ? bytes[size_t(model.pos)] : -1;
        }
        if (got != expected) {
            fail("took " + std::to_string(got) + " at " + std::to_string(model.pos) + ", expected " +
                 std::to_string(expected));
            model.known = false;
            return;
        }
        if (expected >= 0)
            model.moveTo(model.pos + 1);
        else
            model.atEnd = true;
    };

    // The 32-bit seek, and the 64-bit one on a stream without 64-bit positioning.
    auto seek32 = [&](int32_t offset, uint16_t origin) {
        const int64_t tellBefore = model.tell();
        const int answer = VwCharSeek(reader, offset, origin);
        if (!model.known) return;
        int64_t target;
        if (origin == SeekFromCurrent) {
            // The sum wraps at 32 bits. From a tell of 5, an offset of -10 gives 4294967291, which
            // the INT32_MAX test below treats as a target before the start.
            target = int64_t(uint32_t(offset) + uint32_t(tellBefore));
        } else if (origin == SeekFromEnd) {
            if (model.size() + offset < 0) {
                if (answer != -1) fail("a seek before the start from the end answered " + std::to_string(answer));
                return;  // the reader's window stays as it was
            }
            target = model.size() + offset;
        } else {
            // An origin that is neither current nor end counts from the start.
            target = int64_t(uint32_t(offset));
        }
        if (target >= INT32_MAX) {
            model.known = false;  // before the start, or a target the 32-bit form does not promise
            return;
        }
        // A target past the end is a valid seek: in a stream of 100 bytes, going to 150 must
        // answer 0, and the next take then answers -1.
        if (answer != 0) fail("answered " + std::to_string(answer) + " for target " + std::to_string(target));
        model.moveTo(target);
    };
    auto seek64 = [&](int64_t offset, uint16_t origin) {
        if (!wide) {
            const int64_t tellBefore = model.tell();
            const int answer = VwCharSeek64(reader, offset, origin);
            // Handed over whole to the 32-bit form with the offset's low 32 bits.
            if (!model.known) return;
            // An offset of 4294967301, which is 2^32 + 5, becomes 5 here, and so does -2^32 + 5.
            const int32_t low = int32_t(uint32_t(uint64_t(offset)));
            int64_t target;
            if (origin == SeekFromCurrent)
                target = int64_t(uint32_t(low) + uint32_t(tellBefore));
            else if (origin == SeekFromEnd) {
                if (model.size() + low < 0) {
                    if (answer != -1) fail("a seek before the start from the end answered " + std::to_string(answer));
                    return;
                }
                target = model.size() + low;
            } else
                target = int64_t(uint32_t(low));
            if (target >= INT32_MAX) {
                model.known = false;
                return;
            }
            if (answer != 0) fail("answered " + std::to_string(answer) + " for target " + std::to_string(target));
            model.moveTo(target);
            return;
        }
        const int64_t tellBefore = model.tell();
        const int answer = VwCharSeek64(reader, offset, origin);
        if (!model.known) return;
        int64_t target;
        if (origin == SeekFromCurrent) {
            // No wrapping on this path: a target beyond 4 GB is kept whole, and the next tell must
            // report it in full.
            target = tellBefore + offset;
        } else if (origin == SeekFromEnd) {
            if (model.size() + offset < 0) {
                if (answer != -1) fail("a seek before the start from the end answered " + std::to_string(answer));
                return;
            }
            target = model.size() + offset;
        } else {
            target = offset;
        }
        if (target < 0) {
            model.known = false;
            return;
        }
        if (answer != 0) fail("answered " + std::to_string(answer) + " for target " + std::to_string(target));
        model.moveTo(target);
    };

    auto companion = [&] {
        std::string name;
        switch (program.byte() & 3) {
            case 0: name = "song.cue"; break;
            case 1: name = "a/b\\c:song.cue"; break;
            case 2: name = "song.cue/"; break;
            default: {
                size_t n = size_t(program.byte()) * 2;
                for (size_t i = 0; i < n; ++i) {
                    // A zero becomes a separator, so the name holds no early terminator and
                    // c_str() shows all of it.
                    uint8_t c = program.byte();
                    name.push_back(c == 0 ? '/' : char(c));
                }
            }
        }
        const char* base = name.c_str();
        // Leaves base just after the last separator: "song.cue" for the second name above, an
        // empty string for "song.cue/".
        for (const char* c = name.c_str(); *c; ++c)
            if (*c == '/' || *c == ':' || *c == '\\') base = c + 1;
        const bool byName = table.files.count(name) != 0;
        const bool byBase = std::strlen(base) < VW_RELATIVE_NAME_SIZE && table.files.count(base) != 0;
        // Remembered so that a refused open is blamed just for a stream it made itself.
        const size_t madeBefore = table.made.size();
        // The model is not touched here, so the first reader must carry on afterwards from exactly
        // where it was.
        CharReader* other = VwCharBlockOpen(reader, name.c_str(), 0);
        if (other == nullptr || other == VW_NO_READER) {
            if (byName || byBase) fail("no companion for \"" + name.substr(0, 40) + "\"");
            if (table.made.size() != madeBefore && !table.made.back()->closed)
                fail("a companion stream was opened and left open");
            return;
        }
        // When the base name is too long for VW_RELATIVE_NAME_SIZE, a companion that opens anyway
        // is not counted as a violation.
        if (!byName && !byBase && std::strlen(base) < VW_RELATIVE_NAME_SIZE)
            fail("a companion for \"" + name.substr(0, 40) + "\", which no file has");
        for (size_t i = 0; i < 8; ++i) {
            int got = other->left > 0 ? (other->left--, *other->next++) : vxfilbuf(other);
            if (got != companionBytes[i]) {
                fail("companion byte " + std::to_string(i) + " is " + std::to_string(got));
                break;
            }
        }
        MemoryStream* made = table.made.empty() ? nullptr : table.made.back();
        if (VwCharBlockClose(other) != 0) fail("VwCharBlockClose answered nonzero");
        if (made && !made->closed) fail("VwCharBlockClose left the companion's stream open");
    };

    while (!program.done() && violations.empty()) {
        const uint8_t op = program.byte();
        ++opIndex;
        switch (op & 0x07) {
            case 0:
                opName = "take";
                take();
                break;
            case 1: {
                opName = "take a run";
                // From 1 to 2041 takes, so a run can cross the end of a buffer and the end of the
                // data.
                size_t n = size_t(program.byte()) * 8 + 1;
                for (size_t i = 0; i < n && violations.empty(); ++i) take();
                break;
            }
            case 2: {
                opName = "tell";
                if (model.known && VwCharTell64(reader) != model.tell())
                    fail("at " + std::to_string(VwCharTell64(reader)) + ", expected " + std::to_string(model.tell()));
                break;
            }
            case 3: {
                opName = "VwCharSeek";
                uint16_t origin = program.byte() & 3;
                seek32(program.i16(), origin);
                break;
            }
            case 4: {
                opName = "VwCharSeek64";
                uint8_t how = program.byte();
                int64_t offset = program.i16();
                // Bit 2 shifts the offset by 4 GB and bit 3 makes the shift negative, which
                // reaches targets that differ in the upper 32 bits alone.
                if (how & 0x04) offset += (how & 0x08) ? -(int64_t(1) << 32) : (int64_t(1) << 32);
                seek64(offset, how & 3);
                break;
            }
            case 5: {
                opName = "moving the stream";
                // The model stays put, so a refill that reads from wherever the stream now stands,
                // 0 to 65535, delivers the wrong byte.
                stream.position = uint16_t(program.i16());
                break;
            }
            case 6:
                opName = "read failure on or off";
                stream.readStatus = stream.readStatus ? 0 : -1;
                break;
            case 7:
                opName = "companion open";
                companion();
                break;
        }
        checkRecord();
    }

    opName = "release";
    // Reached after a violation too, so the reader is released either way. Closing must close the
    // stream as well, while VwCharToBlock must hand back the same handle still open.
    if (control & 0x10) {
        if (VwCharBlockClose(reader) != 0) fail("VwCharBlockClose answered nonzero");
        if (!stream.closed) fail("VwCharBlockClose left the stream open");
    } else {
        if (VwCharToBlock(reader) != stream.handle()) fail("VwCharToBlock answered another stream");
        if (stream.closed) fail("VwCharToBlock closed the stream");
    }
    // The options are shared by the whole process; left in place, this one would set the buffer
    // size of readers made later.
    services.options.erase(CharBufferOption);
    MemoryStream::currentTable() = outerTable;
    return violations;
}

}  // namespace robustness
