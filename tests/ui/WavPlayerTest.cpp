#include "ui/WavPlayer.h"

#include "history/HistoryStore.h"

#include <QtEndian>
#include <gtest/gtest.h>

namespace {

QByteArray le32(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToLittleEndian(value, bytes.data());
    return bytes;
}

QByteArray le16(quint16 value)
{
    QByteArray bytes(2, '\0');
    qToLittleEndian(value, bytes.data());
    return bytes;
}

QByteArray fmtChunk(quint16 encoding, quint16 channels, quint32 rate, quint16 bits)
{
    return "fmt " + le32(16) + le16(encoding) + le16(channels) + le32(rate) + le32(rate * channels * bits / 8) +
           le16(static_cast<quint16>(channels * bits / 8)) + le16(bits);
}

QByteArray riff(const QByteArray& chunks)
{
    return "RIFF" + le32(static_cast<quint32>(4 + chunks.size())) + "WAVE" + chunks;
}

TEST(WavPlayer, DecodesTheHistorysOwnRecordings)
{
    const QByteArray pcm = QByteArray::fromHex("0100ff7f0080fffe");
    const std::optional<WavPlayer::Clip> clip = WavPlayer::decode(HistoryStore::wavData(pcm));
    ASSERT_TRUE(clip.has_value());
    EXPECT_EQ(clip->format.sampleRate(), 16000);
    EXPECT_EQ(clip->format.channelCount(), 1);
    EXPECT_EQ(clip->format.sampleFormat(), QAudioFormat::Int16);
    EXPECT_EQ(clip->samples, pcm);
}

struct DecodeCase {
    const char* name;
    QByteArray file;
    std::optional<QByteArray> samples; // nothing: refused
};

class WavDecodeTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(WavDecodeTest, TakesOnlyWhatTheFileReallyHolds)
{
    const std::optional<WavPlayer::Clip> clip = WavPlayer::decode(GetParam().file);
    ASSERT_EQ(clip.has_value(), GetParam().samples.has_value());
    if (clip) {
        EXPECT_EQ(clip->samples, *GetParam().samples);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, WavDecodeTest,
    ::testing::Values(
        DecodeCase{"empty", QByteArray(), std::nullopt},
        DecodeCase{"notRiff", QByteArray("RIFX\0\0\0\0WAVE", 12), std::nullopt},
        DecodeCase{"headerOnly", riff(QByteArray()), std::nullopt},
        DecodeCase{"dataBeforeFormat", riff("data" + le32(2) + "ab" + fmtChunk(1, 1, 16000, 16)), std::nullopt},
        DecodeCase{"floatSamples", riff(fmtChunk(3, 1, 16000, 32) + "data" + le32(4) + "abcd"), std::nullopt},
        DecodeCase{"eightBit", riff(fmtChunk(1, 1, 8000, 8) + "data" + le32(2) + "ab"), std::nullopt},
        DecodeCase{"zeroChannels", riff(fmtChunk(1, 0, 16000, 16) + "data" + le32(2) + "ab"), std::nullopt},
        DecodeCase{"shortFormat", riff("fmt " + le32(4) + "abcd" + "data" + le32(2) + "ab"), std::nullopt},
        DecodeCase{"dataClaimsTooMuch", riff(fmtChunk(1, 1, 16000, 16) + "data" + le32(0xFFFFFFF0) + "abcd"),
                   QByteArray("abcd")},
        DecodeCase{"halfFrameAtTheEnd", riff(fmtChunk(1, 2, 48000, 16) + "data" + le32(6) + "abcdef"),
                   QByteArray("abcd")},
        DecodeCase{
            "oddChunkIsPadded",
            riff("LIST" + le32(3) + "xyz" + QByteArray(1, '\0') + fmtChunk(1, 1, 16000, 16) + "data" + le32(2) + "ab"),
            QByteArray("ab")},
        DecodeCase{"chunkSizePastTheEnd", riff("junk" + le32(0xFFFFFFFF) + "zz"), std::nullopt}),
    [](const ::testing::TestParamInfo<DecodeCase>& param) { return std::string(param.param.name); });

} // namespace
