#include "audio/PcmChunkBuffer.h"

#include <gtest/gtest.h>
#include <ostream>
#include <vector>

namespace {

// Distinct bytes, so any reordering or duplication shows.
QByteArray numbered(qsizetype size, int start)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>((start + i) * 7 % 251);
    }
    return bytes;
}

struct ChunkingCase {
    const char* name;
    std::vector<qsizetype> enqueued;
    qsizetype chunks;
    qsizetype remainder;
    friend std::ostream& operator<<(std::ostream& out, const ChunkingCase& c) { return out << c.name; }
};

class PcmChunkBufferCases : public testing::TestWithParam<ChunkingCase> {};

TEST_P(PcmChunkBufferCases, CutsFullChunksAndKeepsTheWholeRecordingInOrder)
{
    const ChunkingCase& c = GetParam();
    PcmChunkBuffer buffer;
    buffer.beginRecording();
    QByteArray delivered;
    QByteArray expected;
    qsizetype chunkCount = 0;
    int offset = 0;
    for (const qsizetype size : c.enqueued) {
        const QByteArray bytes = numbered(size, offset);
        offset += static_cast<int>(size);
        expected.append(bytes);
        for (const QByteArray& chunk : buffer.enqueue(bytes)) {
            EXPECT_EQ(chunk.size(), PcmChunkBuffer::chunkBytes);
            delivered.append(chunk);
            ++chunkCount;
        }
    }
    const QByteArray remainder = buffer.finish();
    delivered.append(remainder);

    EXPECT_EQ(chunkCount, c.chunks);
    EXPECT_EQ(remainder.size(), c.remainder);
    const QByteArray last = buffer.takeLastRecording();
    EXPECT_EQ(last, expected);
    EXPECT_EQ(delivered, last);
    EXPECT_TRUE(buffer.takeLastRecording().isEmpty()) << "the second take answers nothing";
}

INSTANTIATE_TEST_SUITE_P(
    Recordings, PcmChunkBufferCases,
    testing::Values(ChunkingCase{"HalfASecond", {16000}, 2, 3200},
                    ChunkingCase{"HalfASecondInSmallPieces", std::vector<qsizetype>(50, 320), 2, 3200},
                    ChunkingCase{"ExactlyTwoChunks", {12800}, 2, 0},
                    ChunkingCase{"OneByteShortThenComplete", {6399, 1}, 1, 0},
                    ChunkingCase{"LessThanAChunk", {100, 0, 200}, 0, 300}, ChunkingCase{"Nothing", {}, 0, 0},
                    ChunkingCase{"SeveralChunksInOnePiece", {6400 * 3 + 5}, 3, 5}),
    [](const testing::TestParamInfo<ChunkingCase>& param) { return std::string(param.param.name); });

// Neither a last recording nobody took nor bytes of one that never finished reach the next.
TEST(PcmChunkBuffer, ANewRecordingStartsEmptyAndReplacesTheLastOneWhenItFinishes)
{
    PcmChunkBuffer buffer;
    buffer.enqueue(numbered(1000, 0));
    buffer.finish();
    buffer.beginRecording();
    buffer.enqueue(numbered(100, 1)); // a capture that ended without finish()
    buffer.beginRecording();
    buffer.enqueue(numbered(10, 3));
    EXPECT_EQ(buffer.finish(), numbered(10, 3));
    EXPECT_EQ(buffer.takeLastRecording(), numbered(10, 3));
}

TEST(PcmChunkBuffer, ARecordingPastItsMaximumKeepsNoMoreAndDeliversExactlyWhatItKept)
{
    // A stop that never comes must not grow the buffer without end; what is dropped is dropped
    // from both the live chunks and the kept recording, whole samples at a time.
    PcmChunkBuffer buffer(PcmChunkBuffer::chunkBytes * 2 + 101);
    buffer.beginRecording();
    QByteArray delivered;
    for (int i = 0; i < 10; ++i) {
        for (const QByteArray& chunk : buffer.enqueue(numbered(5000, i * 5000))) {
            delivered += chunk;
        }
    }
    delivered += buffer.finish();
    const QByteArray kept = buffer.takeLastRecording();
    EXPECT_EQ(kept.size(), PcmChunkBuffer::chunkBytes * 2 + 100);
    EXPECT_EQ(delivered, kept);
    EXPECT_EQ(kept, numbered(50000, 0).left(kept.size()));

    // The next recording has the whole room again.
    buffer.beginRecording();
    EXPECT_EQ(buffer.enqueue(numbered(PcmChunkBuffer::chunkBytes, 0)).size(), 1);
}

TEST(PcmChunkBuffer, TheDefaultMaximumHoldsTheLongestLimit)
{
    EXPECT_GE(PcmChunkBuffer::defaultMaximumBytes, qsizetype(32000) * 60 * 30);
}

} // namespace
