// Random mixtures of takes, tells and seeks on a reader, checked against a
// plain model of the stream: the same bytes and the same positions.
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bufio_support.h"

using bufiotest::patterned;
using bufiotest::setCharBufferKilobytes;
using testhost::MemoryStream;

namespace {

// The reader as its user sees it: a position over the bytes. At the end of
// the data a take answers -1 and counts as taken once, so the position stands
// one past where the data ran out until the next seek.
struct Model {
    std::vector<uint8_t> data;
    int64_t position = 0;
    bool atEnd = false;

    int take() {
        if (atEnd) return -1;
        if (position < static_cast<int64_t>(data.size())) return data[static_cast<size_t>(position++)];
        atEnd = true;
        ++position;
        return -1;
    }
    void seekTo(int64_t target) {
        position = target;
        atEnd = false;
    }
};

struct PropertyCase {
    uint32_t seed;
    size_t dataSize;
    uint32_t kilobytes;
    uint32_t maxReadChunk;  // short reads when below the buffer size
};

class CharReaderProperty : public ::testing::TestWithParam<PropertyCase> {};

TEST_P(CharReaderProperty, AgreesWithThePlainModel) {
    const PropertyCase& c = GetParam();
    std::mt19937 random(c.seed);
    auto pick = [&random](int64_t low, int64_t high) {  // inclusive
        return std::uniform_int_distribution<int64_t>(low, high)(random);
    };

    testhost::services().reset();
    setCharBufferKilobytes(c.kilobytes);
    MemoryStream stream(patterned(c.dataSize));
    stream.maxReadChunk = c.maxReadChunk;
    stream.position = static_cast<uint64_t>(pick(0, static_cast<int64_t>(c.dataSize)));
    Model model{stream.data};
    CharReader* reader = VwBlockToChar(stream.handle());
    ASSERT_NE(reader, nullptr);

    const int64_t size = static_cast<int64_t>(c.dataSize);
    std::ostringstream log;  // the steps so far, shown when a check fails
    for (int step = 0; step < 3000; ++step) {
        // Which width the stream offers may change between any two calls.
        stream.getInfoAnswer = pick(0, 3) == 0 ? 1 : 0;
        const int op = static_cast<int>(pick(0, 9));
        if (op <= 3) {
            // A run of takes: straight from the record while bytes are left.
            const int64_t run = pick(1, op == 0 ? 3000 : 40);
            log << "take " << run << "; ";
            for (int64_t i = 0; i < run; ++i) {
                int got;
                if (reader->left > 0) {
                    reader->left--;
                    got = *reader->next++;
                } else {
                    got = vxfilbuf(reader);
                }
                ASSERT_EQ(got, model.take()) << log.str();
            }
        } else if (op <= 7) {
            const bool wide = op % 2 == 0;
            const uint16_t origin = static_cast<uint16_t>(pick(0, 2));
            // Targets anywhere from the start to a little past the end.
            const int64_t target = pick(0, size + 8);
            const int64_t offset = origin == SeekFromStart   ? target
                                   : origin == SeekFromEnd   ? target - size
                                                             : target - model.position;
            log << (wide ? "seek64 " : "seek ") << offset << " from " << origin << "; ";
            const int32_t answer = wide ? VwCharSeek64(reader, offset, origin)
                                        : VwCharSeek(reader, static_cast<int32_t>(offset), origin);
            ASSERT_EQ(answer, 0) << log.str();
            model.seekTo(target);
        } else if (op == 8) {
            // Another user of the stream moves it between two refills.
            const int64_t elsewhere = pick(0, size);
            log << "move stream " << elsewhere << "; ";
            stream.position = static_cast<uint64_t>(elsewhere);
        } else {
            log << "tell; ";
        }
        ASSERT_EQ(VwCharTell64(reader), model.position) << log.str();
        ASSERT_EQ(VwCharTell(reader), static_cast<uint32_t>(model.position)) << log.str();
        // The record's own invariants.
        ASSERT_LE(reader->filled, reader->bufferSize) << log.str();
        if (reader->left >= 0) {
            ASSERT_LE(reader->left, reader->filled) << log.str();
            if (reader->filled > 0) {
                ASSERT_EQ(reader->next, reader->buffer + (reader->filled - reader->left)) << log.str();
            }
        }
    }
    VwCharToBlock(reader);
}

INSTANTIATE_TEST_SUITE_P(Seeds, CharReaderProperty,
                         ::testing::Values(PropertyCase{1, 5000, 1, UINT32_MAX},
                                           PropertyCase{2, 5000, 1, 300},
                                           PropertyCase{3, 1024, 1, UINT32_MAX},
                                           PropertyCase{4, 1023, 1, 1000},
                                           PropertyCase{5, 20000, 2, UINT32_MAX},
                                           PropertyCase{6, 20000, 3, 777},
                                           PropertyCase{7, 0, 1, UINT32_MAX},
                                           PropertyCase{8, 3, 1, 1},
                                           PropertyCase{9, 70000, 8, UINT32_MAX},
                                           PropertyCase{10, 4097, 4, 4096}));

}  // namespace
