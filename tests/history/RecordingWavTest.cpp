/*
 * Builds WAV files byte by byte and checks which ones RecordingWav accepts and which sentence it
 * reports for the rest. The helpers nest: fmt() and chunk() make chunks, riff() wraps them, and
 * the result goes to decode() in memory or through a file on disk to read(). Errors are compared
 * as whole sentences, so new wording there needs the same change here. One test goes through
 * HistoryStore instead, where the order of calls matters: a recording is refused until its
 * recognition has ended.
 */
#include "history/RecordingWav.h"

#include "history/HistoryStore.h"
#include "support/fakes/RecordingDiagnosticLog.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString notOurFormat = QStringLiteral("录音文件不是 16 kHz 单声道 16 位 PCM 的 WAV，无法重新识别。");
const QString damaged = QStringLiteral("录音文件已损坏，无法重新识别。");
const QString tooLarge = QStringLiteral("录音文件过大（超过 64 MiB），无法重新识别。");

// Fixes the byte order whatever the host uses: 16000 (0x3E80) becomes 80 3E 00 00.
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

// Without a declared size, the header gives the body's real size and an odd body gets a pad byte
// that the size leaves out. With one, the header states that number and no padding is added, so a
// test can make the header disagree with the bytes.
QByteArray chunk(const char* id, const QByteArray& body, std::optional<quint32> declared = std::nullopt)
{
    QByteArray out = QByteArray(id, 4) + le32(declared.value_or(static_cast<quint32>(body.size()))) + body;
    if (body.size() % 2 == 1 && !declared) {
        out.append('\0');
    }
    return out;
}

// The defaults are the accepted format; a test changes one field to leave it. Alignment and byte
// rate follow from the arguments: 1 channel at 16 bits gives 2 bytes per frame and 32000 per
// second.
QByteArray fmt(quint16 encoding = 1, quint16 channels = 1, quint32 rate = 16000, quint16 bits = 16)
{
    const quint16 align = static_cast<quint16>(channels * bits / 8);
    return chunk("fmt ", le16(encoding) + le16(channels) + le32(rate) + le32(rate * align) + le16(align) + le16(bits));
}

// The RIFF size also counts the four bytes of "WAVE", hence the + 4.
QByteArray riff(const QByteArray& chunks)
{
    return QByteArray("RIFF") + le32(static_cast<quint32>(chunks.size() + 4)) + QByteArray("WAVE") + chunks;
}

// Four little-endian samples, 1, 32767, -32768 and -2, so both extremes and the sign are covered.
const QByteArray samples = QByteArray::fromHex("0100ff7f0080feff");

struct RefusedCase {
    const char* name;
    QByteArray file;
    QString error;
};

// GoogleTest finds this by argument lookup and prints the case name instead of dumping the file's
// bytes.
void PrintTo(const RefusedCase& c, std::ostream* os)
{
    *os << c.name;
}

class RecordingWavRefusalTest : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RecordingWavRefusalTest, RefusesWithASentenceForTheUser)
{
    const RecordingWav::Reading reading = RecordingWav::decode(GetParam().file);
    EXPECT_FALSE(reading.isValid());
    EXPECT_EQ(reading.error, GetParam().error);
}

// Some cases pin which check wins. dataOverTheCap holds just 8 bytes but declares more than
// maxDataBytes, and must be called too large rather than damaged; declaring 4000 is under the cap,
// so that one is damaged. silentlyEmptyData has one byte, half a sample, which leaves no sound.
// The names become part of the test names, so they must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Files, RecordingWavRefusalTest,
    ::testing::Values(
        RefusedCase{"empty", QByteArray(), notOurFormat},
        RefusedCase{"notRiff", QByteArray("ID3\x04") + QByteArray(60, 'x'), notOurFormat},
        RefusedCase{"stereo", riff(fmt(1, 2) + chunk("data", samples)), notOurFormat},
        RefusedCase{"otherRate", riff(fmt(1, 1, 48000) + chunk("data", samples)), notOurFormat},
        RefusedCase{"eightBit", riff(fmt(1, 1, 16000, 8) + chunk("data", samples)), notOurFormat},
        RefusedCase{"float", riff(fmt(3, 1, 16000, 32) + chunk("data", samples)), notOurFormat},
        RefusedCase{"noChunks", riff(QByteArray()), notOurFormat}, RefusedCase{"noData", riff(fmt()), damaged},
        RefusedCase{"dataBeforeFormat", riff(chunk("data", samples) + fmt()), damaged},
        RefusedCase{"shortFormat", riff(chunk("fmt ", QByteArray(8, '\0')) + chunk("data", samples)), damaged},
        RefusedCase{"twoFormats", riff(fmt() + fmt() + chunk("data", samples)), damaged},
        RefusedCase{"dataClaimsMoreThanTheFile", riff(fmt() + chunk("data", samples, 4000)), damaged},
        RefusedCase{"dataOverTheCap",
                    riff(fmt() + chunk("data", samples, static_cast<quint32>(RecordingWav::maxDataBytes + 2))),
                    tooLarge},
        RefusedCase{"silentlyEmptyData", riff(fmt() + chunk("data", QByteArray(1, '\x01'))),
                    QStringLiteral("录音文件里没有声音数据，无法重新识别。")}),
    [](const ::testing::TestParamInfo<RefusedCase>& param) { return std::string(param.param.name); });

TEST(RecordingWav, ReadsTheSamplesPastOtherChunksAndDropsAHalfSample)
{
    // The 15 bytes include the literal's closing NUL, which is the third byte of the ISFT text. A
    // reader that ignores the pad byte would look for the data chunk one byte early.
    const QByteArray list = chunk("LIST", QByteArray("INFOISFT\x03\0\0\0ab", 15)); // odd: padded
    const RecordingWav::Reading reading = RecordingWav::decode(riff(fmt() + list + chunk("data", samples + "\x07")));
    ASSERT_TRUE(reading.isValid()) << reading.error.toStdString();
    EXPECT_EQ(*reading.pcm, samples);
    EXPECT_TRUE(reading.error.isEmpty());
}

class RecordingWavFileTest : public ::testing::Test {
protected:
    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }

    QTemporaryDir dir;
    RecordingDiagnosticLog log;
};

TEST_F(RecordingWavFileTest, WhatTheStoreWritesReadsBackUnchanged)
{
    HistoryStore store(path("history"), log);
    // 32000 bytes are one second at 16 kHz and 16 bits, matching the duration passed below.
    QByteArray pcm(32001, '\0'); // an odd recorder remainder loses only its half sample
    for (qsizetype i = 0; i < pcm.size(); ++i) {
        // A period of 251 does not line up with power-of-two block sizes, so a shifted or repeated
        // block would show in the comparison.
        pcm[i] = static_cast<char>(i % 251);
    }
    const QUuid id = store.addRecording(pcm, 1.0, QDateTime::currentDateTimeUtc());
    // The entry is still being recognized here; fail() ends that, and the same call then succeeds.
    EXPECT_EQ(store.readRecordingPCM(id).error, QStringLiteral("这条录音正在识别，请稍候再试。"));
    store.fail(id, QStringLiteral("识别超时"), QString());
    const PcmReading reading = store.readRecordingPCM(id);
    ASSERT_TRUE(reading.pcm.has_value()) << reading.error.toStdString();
    EXPECT_EQ(*reading.pcm, pcm.left(32000));

    const QUuid silent = store.addRecording(QByteArray(), 0.1, QDateTime::currentDateTimeUtc());
    store.complete(silent, QString(), QString());
    EXPECT_EQ(store.readRecordingPCM(silent).error, QStringLiteral("这条记录没有保存录音，无法重新识别。"));
    EXPECT_EQ(store.readRecordingPCM(QUuid::createUuid()).error, QStringLiteral("这条记录已不存在。"));
    // last() has to be the first recording added, since the next check expects the file behind id
    // to be gone.
    ASSERT_TRUE(QFile::remove(*store.audioURL(store.entries().last())));
    EXPECT_EQ(store.readRecordingPCM(id).error, QStringLiteral("录音文件已不存在，无法重新识别。"));
}

TEST_F(RecordingWavFileTest, OnlyARegularFileWithinTheLimitIsRead)
{
    const QByteArray wav = riff(fmt() + chunk("data", samples));
    QFile real(path("real.wav"));
    ASSERT_TRUE(real.open(QIODevice::WriteOnly));
    real.write(wav);
    real.close();
    // Shows that the file itself is readable, so the refusal below comes from the link.
    ASSERT_TRUE(RecordingWav::read(path("real.wav")).isValid());

    // A link is not followed, wherever it points.
    ASSERT_TRUE(QFile::link(path("real.wav"), path("link.wav")));
    EXPECT_EQ(RecordingWav::read(path("link.wav")).error, QStringLiteral("无法读取录音文件，无法重新识别。"));

    // A FIFO without a writer neither hangs nor counts as a recording.
    ASSERT_EQ(::mkfifo(QFile::encodeName(path("fifo.wav")).constData(), 0600), 0);
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(RecordingWav::read(path("fifo.wav")).error, QStringLiteral("无法读取录音文件，无法重新识别。"));
    EXPECT_LT(timer.elapsed(), 2000);

    // A sparse file over the cap is refused from its size, without reading it.
    QFile huge(path("huge.wav"));
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    huge.write(wav);
    // One byte past the limit. The file still begins with a valid WAV, which leaves its size as
    // the reason to refuse it.
    ASSERT_TRUE(huge.resize(RecordingWav::maxFileBytes + 1));
    huge.close();
    EXPECT_EQ(RecordingWav::read(path("huge.wav")).error, tooLarge);
    EXPECT_EQ(RecordingWav::read(path("missing.wav")).error, QStringLiteral("录音文件已不存在，无法重新识别。"));
}

} // namespace
