#include "ui/WavPlayer.h"

#include "history/HistoryStore.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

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
        // A data chunk longer than the file: cut short or made up, either way not played.
        DecodeCase{"dataClaimsTooMuch", riff(fmtChunk(1, 1, 16000, 16) + "data" + le32(0xFFFFFFF0) + "abcd"),
                   std::nullopt},
        DecodeCase{"dataClaimsOneByteMore", riff(fmtChunk(1, 1, 16000, 16) + "data" + le32(5) + "abcd"), std::nullopt},
        DecodeCase{"dataExactlyToTheEnd", riff(fmtChunk(1, 1, 16000, 16) + "data" + le32(4) + "abcd"),
                   QByteArray("abcd")},
        DecodeCase{"formatClaimsTooMuch", riff("fmt " + le32(0x7FFFFFFF) + fmtChunk(1, 1, 16000, 16).mid(8)),
                   std::nullopt},
        DecodeCase{"blockAlignDisagrees",
                   riff(fmtChunk(1, 2, 16000, 16).replace(20, 2, le16(2)) + "data" + le32(4) + "abcd"), std::nullopt},
        DecodeCase{"byteRateDisagrees",
                   riff(fmtChunk(1, 1, 16000, 16).replace(16, 4, le32(1)) + "data" + le32(2) + "ab"), std::nullopt},
        DecodeCase{"extensibleFormat", riff(fmtChunk(0xFFFE, 1, 16000, 16) + "data" + le32(2) + "ab"), std::nullopt},
        DecodeCase{"secondFormat",
                   riff(fmtChunk(1, 1, 16000, 16) + fmtChunk(1, 2, 48000, 16) + "data" + le32(4) + "abcd"),
                   std::nullopt},
        DecodeCase{"emptyData", riff(fmtChunk(1, 1, 16000, 16) + "data" + le32(0)), QByteArray()},
        DecodeCase{"halfFrameAtTheEnd", riff(fmtChunk(1, 2, 48000, 16) + "data" + le32(6) + "abcdef"),
                   QByteArray("abcd")},
        DecodeCase{
            "oddChunkIsPadded",
            riff("LIST" + le32(3) + "xyz" + QByteArray(1, '\0') + fmtChunk(1, 1, 16000, 16) + "data" + le32(2) + "ab"),
            QByteArray("ab")},
        DecodeCase{"chunkSizePastTheEnd", riff("junk" + le32(0xFFFFFFFF) + "zz"), std::nullopt}),
    [](const ::testing::TestParamInfo<DecodeCase>& param) { return std::string(param.param.name); });

// ---- Which files "播放录音" reads ----------------------------------------------------------------

// Makes the file kind a case is about inside `dir` and returns its path.
using MakeFile = std::function<QString(const QDir& dir)>;

QString writeFile(const QDir& dir, const QByteArray& bytes)
{
    QFile file(dir.filePath(QStringLiteral("recording.wav")));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        return {};
    }
    return file.fileName();
}

// A file of `size` bytes that takes no disk space.
QString sparseFile(const QDir& dir, qint64 size)
{
    QFile file(dir.filePath(QStringLiteral("large.wav")));
    if (!file.open(QIODevice::WriteOnly) || !file.resize(size)) {
        return {};
    }
    return file.fileName();
}

QString fifo(const QDir& dir)
{
    const QString path = dir.filePath(QStringLiteral("pipe.wav"));
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0 ? path : QString();
}

QString link(const QDir& dir, const QString& target)
{
    const QString path = dir.filePath(QStringLiteral("link.wav"));
    return QFile::link(target, path) ? path : QString();
}

struct FileKindCase {
    const char* name;
    MakeFile make;
    std::optional<qint64> size; // nothing: refused
};

class WavRecordingFileTest : public ::testing::TestWithParam<FileKindCase> {};

TEST_P(WavRecordingFileTest, ReadsOnlyRegularFilesUpToTheLimit)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = GetParam().make(QDir(dir.path()));
    ASSERT_FALSE(path.isEmpty());

    const std::optional<QByteArray> bytes = WavPlayer::readRecording(path);

    ASSERT_EQ(bytes.has_value(), GetParam().size.has_value());
    if (bytes) {
        EXPECT_EQ(bytes->size(), *GetParam().size);
    }
}

const QByteArray ownRecording = HistoryStore::wavData(QByteArray(3200, '\x01'));

INSTANTIATE_TEST_SUITE_P(
    Kinds, WavRecordingFileTest,
    ::testing::Values(
        FileKindCase{"regular", [](const QDir& d) { return writeFile(d, ownRecording); }, ownRecording.size()},
        FileKindCase{"exactlyTheLimit", [](const QDir& d) { return sparseFile(d, WavPlayer::maxFileBytes); },
                     WavPlayer::maxFileBytes},
        FileKindCase{"oneByteOverTheLimit", [](const QDir& d) { return sparseFile(d, WavPlayer::maxFileBytes + 1); },
                     std::nullopt},
        FileKindCase{"fifo", [](const QDir& d) { return fifo(d); }, std::nullopt},
        FileKindCase{"linkToFifo", [](const QDir& d) { return link(d, fifo(d)); }, std::nullopt},
        FileKindCase{"linkToRegular", [](const QDir& d) { return link(d, writeFile(d, ownRecording)); }, std::nullopt},
        FileKindCase{"device", [](const QDir&) { return QStringLiteral("/dev/zero"); }, std::nullopt},
        FileKindCase{"linkToDevice", [](const QDir& d) { return link(d, QStringLiteral("/dev/zero")); }, std::nullopt},
        FileKindCase{"directory", [](const QDir& d) { return d.path(); }, std::nullopt},
        FileKindCase{"missing", [](const QDir& d) { return d.filePath(QStringLiteral("gone.wav")); }, std::nullopt}),
    [](const ::testing::TestParamInfo<FileKindCase>& param) { return std::string(param.param.name); });

// A FIFO put where a recording was expected must not freeze the window: play() refuses it at
// once. Should it ever wait for a writer again, a writer turns up after two seconds so the test
// fails instead of hanging.
TEST(WavPlayer, PlayRefusesAFifoWithoutWaitingForAWriter)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = fifo(QDir(dir.path()));
    ASSERT_FALSE(path.isEmpty());
    std::thread writer([path]() {
        ::usleep(2000 * 1000);
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) {
            ::close(fd);
        }
    });

    WavPlayer player;
    QElapsedTimer clock;
    clock.start();
    const bool playing = player.play(path);
    const qint64 elapsed = clock.elapsed();
    writer.join();

    EXPECT_FALSE(playing);
    EXPECT_LT(elapsed, 1000);
}

} // namespace
