// A retry end to end: the real history store and recognition client against the local recognition
// substitute over TLS.
#include "app/RecordingRetry.h"
#include "asr/DoubaoASRClient.h"
#include "asr/SubstituteService.h"
#include "config/RememberedDialects.h"
#include "config/SettingsFile.h"
#include "history/HistoryStore.h"
#include "support/TestCertificateAuthority.h"
#include "support/fakes/PipelineFakes.h"
#include "support/fakes/RecordingDiagnosticLog.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

constexpr int waitBoundMs = 15000; // bounds a hung test
const QString apiKey = QStringLiteral("test-key-3c9d41e2");
const QString transcript = QStringLiteral("重新识别出的文字。");

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class RecordingRetryServiceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        qputenv("ASR_SUBSTITUTE_KEY", apiKey.toUtf8());
        ASSERT_TRUE(TestCertificateAuthority::instance().isValid());
        TestCertificateAuthority::instance().trustInDefaultConfiguration();
    }

    RecordingRetryServiceTest()
        : service({QStringLiteral("--transcript"), transcript, QStringLiteral("--record-audio"),
                   dir.filePath(QStringLiteral("received.pcm"))})
        , store(dir.filePath(QStringLiteral("history")), log)
        , recognizer(log, ASRTimeouts{10s, 10s, 10s, 10s})
        , retry(RetryComponents{recognizer, polisher, acceptance, vocabulary, store, store, settings, log,
                                QStringLiteral("https://ark.example/api/v3/chat/completions")})
    {
        settings.apiKeyValue = apiKey;
        settings.endpointValue = service.endpoint();
        settings.polishConfigured = false;
        vocabulary.hotwords = {QStringLiteral("声笺")};
        // 1.3 s of a recognisable pattern: six whole capture chunks and a remainder.
        for (int i = 0; i < 20800; ++i) {
            pcm.append(static_cast<char>((i * 13) % 256));
        }
    }

    // A dictation that failed and kept its audio.
    QUuid failedRecord()
    {
        const QUuid id = store.addRecording(pcm, 1.3, QDateTime::currentDateTimeUtc());
        store.fail(id, QStringLiteral("连接豆包语音识别服务超时。"), QString());
        return id;
    }

    QTemporaryDir dir;
    SubstituteService service;
    RecordingDiagnosticLog log;
    HistoryStore store;
    DoubaoASRClient recognizer;
    FakePolishClient polisher;
    FakePolishAcceptance acceptance;
    FakeVocabulary vocabulary;
    FakeSettings settings;
    RecordingRetry retry;
    QByteArray pcm;
};

TEST_F(RecordingRetryServiceTest, AFailedRecordIsCompletedInPlaceFromItsOwnAudio)
{
    ASSERT_TRUE(service.isListening());
    const QUuid id = failedRecord();
    const InputHistoryEntry before = store.entries().first();
    const QString wavPath = *store.audioURL(before);
    const QByteArray wav = readFile(wavPath);
    QSignalSpy finished(&retry, &RecordingRetry::finished);

    ASSERT_EQ(retry.retry(id), std::nullopt);
    EXPECT_EQ(retry.retry(id), QStringLiteral("这条录音正在重新识别，请稍候。"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !finished.isEmpty(); }, waitBoundMs));
    EXPECT_EQ(finished.size(), 1);
    EXPECT_EQ(finished.first().at(1).value<StatusLine>().severity, StatusLine::Severity::Info);

    ASSERT_EQ(store.entries().size(), 1);
    const InputHistoryEntry after = store.entries().first();
    EXPECT_EQ(after.id, id);
    EXPECT_EQ(after.createdAt, before.createdAt);
    EXPECT_EQ(after.state, InputHistoryEntry::State::Completed);
    EXPECT_EQ(after.text, transcript);
    EXPECT_EQ(after.rawText, transcript);
    EXPECT_EQ(after.polishedText, std::nullopt);
    EXPECT_EQ(after.errorMessage, std::nullopt);
    EXPECT_EQ(after.audioFileName, before.audioFileName);
    EXPECT_EQ(readFile(wavPath), wav);

    // The service heard exactly the recording's samples, with today's vocabulary.
    ASSERT_TRUE(service.waitForLine(QStringLiteral("CLOSED")));
    EXPECT_EQ(readFile(dir.filePath(QStringLiteral("received.pcm"))), pcm);
    EXPECT_EQ(wav.mid(44), pcm);
    EXPECT_TRUE(service.linesStartingWith(QStringLiteral("FRAME 100")).value(0).contains(QStringLiteral("声笺")));
    EXPECT_TRUE(service.violations().isEmpty()) << service.violations().join(u'\n').toStdString();
    EXPECT_EQ(service.stop(), 0);
}

// A retry follows the dictations' dialect choice: what the last dictation completed in is spoken
// first, and a dialect fixed in the settings is the only one spoken.
TEST_F(RecordingRetryServiceTest, ARetrySpeaksTheDialectTheDictationsChose)
{
    const QString received = dir.filePath(QStringLiteral("sequence.pcm"));
    SubstituteService sequenceOnly({QStringLiteral("--dialect"), QStringLiteral("sequence"),
                                    QStringLiteral("--transcript"), transcript, QStringLiteral("--record-audio"),
                                    received});
    ASSERT_TRUE(sequenceOnly.isListening());
    settings.endpointValue = sequenceOnly.endpoint();
    const auto file = SettingsFile::open(dir.filePath(QStringLiteral("settings.conf")));
    RememberedDialects memory(*file);
    memory.remember(settings.endpointValue, settings.resourceIDValue, RecognitionDialect::sequence);
    recognizer.setDialectMemory(&memory);
    QSignalSpy finished(&retry, &RecordingRetry::finished);

    const QUuid id = failedRecord();
    ASSERT_EQ(retry.retry(id), std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !finished.isEmpty(); }, waitBoundMs));
    EXPECT_EQ(store.entries().first().state, InputHistoryEntry::State::Completed);
    EXPECT_EQ(store.entries().first().text, transcript);
    EXPECT_EQ(readFile(received), pcm);
    EXPECT_EQ(sequenceOnly.linesStartingWith(QStringLiteral("DIALECT")),
              QStringList{QStringLiteral("DIALECT sequence")});
    EXPECT_TRUE(sequenceOnly.linesStartingWith(QStringLiteral("REFUSED-DIALECT")).isEmpty());

    settings.protocolValue = RecognitionProtocol::event;
    const QUuid again = failedRecord();
    ASSERT_EQ(retry.retry(again), std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.size() == 2; }, waitBoundMs));
    const InputHistoryEntry refused = store.entries().first();
    EXPECT_EQ(refused.id, again);
    EXPECT_EQ(refused.state, InputHistoryEntry::State::Failed);
    EXPECT_EQ(
        refused.errorMessage,
        QStringLiteral("豆包语音识别认为请求参数无效：请检查 Resource ID 和凭证类型是否与控制台开通的服务一致。"));
    EXPECT_EQ(refused.serviceLogID, sequenceOnly.linesStartingWith(QStringLiteral("LOGID ")).last().mid(6));
    EXPECT_EQ(sequenceOnly.linesStartingWith(QStringLiteral("REFUSED-DIALECT")),
              QStringList{QStringLiteral("REFUSED-DIALECT event refuse")});
    EXPECT_EQ(sequenceOnly.stop(), 0) << sequenceOnly.violations().join(u'\n').toStdString();
}

TEST_F(RecordingRetryServiceTest, ABadRecordingIsRefusedAndTheRecordStaysAsItWas)
{
    ASSERT_TRUE(service.isListening());
    const QUuid id = failedRecord();
    const InputHistoryEntry before = store.entries().first();
    QFile wav(*store.audioURL(before));
    ASSERT_TRUE(wav.open(QIODevice::WriteOnly | QIODevice::Truncate));
    wav.write("RIFF\x24\0\0\0WAVEfmt \x10\0\0\0\x01\0\x02\0", 24); // stereo, cut short
    wav.close();
    QSignalSpy finished(&retry, &RecordingRetry::finished);

    ASSERT_EQ(retry.retry(id), std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !finished.isEmpty(); }, waitBoundMs));
    EXPECT_EQ(finished.first().at(1).value<StatusLine>(),
              StatusLine::alert(QStringLiteral("录音文件已损坏，无法重新识别。")));
    EXPECT_EQ(store.entries(), QList<InputHistoryEntry>{before});
    EXPECT_FALSE(retry.isBusy(id));
    QTest::qWait(100);
    EXPECT_TRUE(service.linesStartingWith(QStringLiteral("FRAME")).isEmpty());
    EXPECT_EQ(service.stop(), 0);
}

} // namespace
