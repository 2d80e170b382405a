#include "app/RecordingRetry.h"

#include "app/StoredRecordings.h"
#include "support/fakes/PipelineFakes.h"
#include "support/fakes/RecordingDiagnosticLog.h"

#include <QHash>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

constexpr int waitBoundMs = 5000; // bounds a hung test

class FakeStoredRecordings final : public StoredRecordings {
public:
    QHash<QUuid, PcmReading> readings;
    mutable int reads = 0;

    PcmReading readRecordingPCM(const QUuid& id) const override
    {
        ++reads;
        return readings.value(id, PcmReading{std::nullopt, QStringLiteral("这条记录已不存在。")});
    }
};

// 2.5 chunks of recognisable audio.
QByteArray recording()
{
    QByteArray pcm(RecordingRetry::chunkBytes * 5 / 2, '\0');
    for (qsizetype i = 0; i < pcm.size(); ++i) {
        pcm[i] = static_cast<char>(i * 7);
    }
    return pcm;
}

class RecordingRetryTest : public ::testing::Test {
protected:
    RecordingRetryTest()
        : retry(RetryComponents{recognizer, polisher, acceptance, vocabulary, history, recordings, settings, log,
                                QStringLiteral("https://ark.example/api/v3/chat/completions")})
    {
        vocabulary.hotwords = {QStringLiteral("声笺")};
        vocabulary.allWords = {QStringLiteral("声笺"), QStringLiteral("豆包")};
    }

    QUuid storedRecord(const QByteArray& pcm = recording())
    {
        const QUuid id = history.addRecording(pcm, 1.0, QDateTime::currentDateTimeUtc());
        history.fail(id, QStringLiteral("连接豆包语音识别服务超时。"), QString());
        history.calls.clear();
        recordings.readings.insert(id, PcmReading{pcm, QString()});
        return id;
    }

    // Lets the retry hand over all of its audio.
    bool waitForFinish(int count = 1)
    {
        return QTest::qWaitFor([&] { return recognizer.finishCount >= count; }, waitBoundMs);
    }

    FakeHistory::Record& record(const QUuid& id)
    {
        for (FakeHistory::Record& r : history.records) {
            if (r.id == id) {
                return r;
            }
        }
        throw std::runtime_error("no such record");
    }

    FakeRecognitionClient recognizer;
    FakePolishClient polisher;
    FakePolishAcceptance acceptance;
    FakeVocabulary vocabulary;
    FakeHistory history;
    FakeStoredRecordings recordings;
    FakeSettings settings;
    RecordingDiagnosticLog log;
    RecordingRetry retry;
};

TEST_F(RecordingRetryTest, StreamsTheStoredAudioInCaptureSizedChunksWithTodaysHotwords)
{
    const QUuid id = storedRecord();
    EXPECT_EQ(retry.retry(id), std::nullopt);
    ASSERT_TRUE(waitForFinish());

    ASSERT_EQ(recognizer.starts.size(), 1u);
    EXPECT_EQ(recognizer.starts.front().hotwords, QStringList{QStringLiteral("声笺")});
    EXPECT_EQ(recognizer.starts.front().apiKey, settings.apiKeyValue);
    EXPECT_EQ(recognizer.starts.front().endpoint, settings.endpointValue);
    ASSERT_EQ(recognizer.chunks.size(), 3);
    EXPECT_EQ(recognizer.chunks.at(0).size(), RecordingRetry::chunkBytes);
    EXPECT_EQ(recognizer.chunks.at(2).size(), RecordingRetry::chunkBytes / 2);
    EXPECT_EQ(recognizer.chunks.join(), recording());
    EXPECT_EQ(recognizer.finishCount, 1);
    const std::optional<RecordingRetry::Progress> progress = retry.progress(id);
    ASSERT_TRUE(progress.has_value());
    EXPECT_EQ(progress->sentBytes, progress->totalBytes);
    EXPECT_EQ(retry.progressText(id), QStringLiteral("正在重新识别… 音频已全部发送，等待识别结果"));
    // Nothing is touched before the answer: a quit now leaves the record as it was.
    EXPECT_TRUE(history.calls.isEmpty());
}

struct PolishCase {
    const char* name;
    bool polishConfigured;
    std::optional<Outcome> polishAnswer; // none: no request expected
    bool accept;
    QString finalText;
    StatusLine note;
};

void PrintTo(const PolishCase& c, std::ostream* os)
{
    *os << c.name;
}

class RecordingRetryPolishTest : public RecordingRetryTest, public ::testing::WithParamInterface<PolishCase> {};

TEST_P(RecordingRetryPolishTest, CompletesTheSameRecordAsALiveDictationWould)
{
    const PolishCase& c = GetParam();
    settings.polishConfigured = c.polishConfigured;
    acceptance.accept = c.accept;
    const QUuid id = storedRecord();
    QSignalSpy finished(&retry, &RecordingRetry::finished);
    ASSERT_EQ(retry.retry(id), std::nullopt);
    ASSERT_TRUE(waitForFinish());

    recognizer.complete(Outcome::success(QStringLiteral("嗯明天\r\n开会")));
    if (c.polishAnswer) {
        ASSERT_EQ(polisher.requests.size(), 1u);
        EXPECT_EQ(polisher.requests.front().text, QStringLiteral("嗯明天\n开会"));
        EXPECT_EQ(polisher.requests.front().settings.vocabulary, vocabulary.allWords);
        EXPECT_EQ(polisher.requests.front().settings.endpoint,
                  QStringLiteral("https://ark.example/api/v3/chat/completions"));
        EXPECT_EQ(retry.progressText(id), QStringLiteral("正在轻度整理…"));
        polisher.complete(*c.polishAnswer);
    } else {
        EXPECT_TRUE(polisher.requests.empty());
    }

    EXPECT_EQ(history.calls, (QStringList{QStringLiteral("setRawTranscript"), QStringLiteral("complete")}));
    EXPECT_EQ(history.records.size(), 1u);
    EXPECT_EQ(record(id).state, QStringLiteral("completed"));
    EXPECT_EQ(record(id).rawText, QStringLiteral("嗯明天\n开会"));
    EXPECT_EQ(record(id).finalText, c.finalText);
    ASSERT_EQ(finished.size(), 1);
    EXPECT_EQ(finished.first().at(0).value<QUuid>(), id);
    EXPECT_EQ(finished.first().at(1).value<StatusLine>(), c.note);
    EXPECT_FALSE(retry.isBusy(id));
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, RecordingRetryPolishTest,
    ::testing::Values(
        PolishCase{"accepted", true, Outcome::success(QStringLiteral("明天开会。\u202e")), true,
                   QStringLiteral("明天开会。"), StatusLine::info(QStringLiteral("重新识别完成。"))},
        PolishCase{
            "rejected", true, Outcome::success(QStringLiteral("完全不同的很长一段话")), false,
            QStringLiteral("嗯明天\n开会"),
            StatusLine::info(QStringLiteral("重新识别完成。轻度整理结果改动过大，已为你保留并使用原始识别文字。"))},
        PolishCase{"failed", true, Outcome::failure(QStringLiteral("豆包轻度整理没有返回文字。")), true,
                   QStringLiteral("嗯明天\n开会"),
                   StatusLine::alert(
                       QStringLiteral("重新识别完成。轻度整理失败，已使用原始识别文字：豆包轻度整理没有返回文字。"))},
        PolishCase{"notConfigured", false, std::nullopt, true, QStringLiteral("嗯明天\n开会"),
                   StatusLine::info(QStringLiteral("重新识别完成。未配置火山方舟 API Key，已使用原始识别文字。"))}),
    [](const ::testing::TestParamInfo<PolishCase>& param) { return std::string(param.param.name); });

TEST_F(RecordingRetryTest, ARetryGetsTheCredentialsAndTheDialectChoiceOfALiveDictation)
{
    settings.credentialKindValue = SpeechCredentialKind::appKey;
    settings.appIDValue = QStringLiteral("3141592653");
    settings.accessTokenValue = QStringLiteral("token");
    settings.protocolValue = RecognitionProtocol::sequence;
    ASSERT_EQ(retry.retry(storedRecord()), std::nullopt);
    ASSERT_TRUE(waitForFinish());
    ASSERT_EQ(recognizer.starts.size(), 1u);
    const RecognitionSettings& s = recognizer.starts.front();
    EXPECT_EQ(s.credentialKind, SpeechCredentialKind::appKey);
    EXPECT_EQ(s.appID, QStringLiteral("3141592653"));
    EXPECT_EQ(s.accessToken, QStringLiteral("token"));
    EXPECT_EQ(s.protocol, RecognitionProtocol::sequence);

    settings.configured = false;
    EXPECT_EQ(retry.retry(storedRecord()), QStringLiteral("请先填写豆包 APP ID 和 Access Token。"));
}

// 重新识别 replaces what the record says served it: with the resource of the new session, or with
// nothing when the recogniser does not say, never the earlier session's.
TEST_F(RecordingRetryTest, TheRetrysResourceReplacesTheEarlierOne)
{
    settings.polishConfigured = false;
    for (const QString& served : {QStringLiteral("volc.bigasr.sauc.duration"), QString()}) {
        const QUuid id = storedRecord();
        record(id).servedBy = QStringLiteral("volc.seedasr.sauc.duration");
        ASSERT_EQ(retry.retry(id), std::nullopt);
        ASSERT_TRUE(waitForFinish());
        recognizer.complete(Outcome::success(QStringLiteral("明天开会"), served));
        EXPECT_EQ(record(id).state, QStringLiteral("completed"));
        EXPECT_EQ(record(id).servedBy, served);
    }
}

TEST_F(RecordingRetryTest, AFailedRetryKeepsTheRecordFailedWithTheNewErrorAndItsText)
{
    const QUuid id = storedRecord();
    QSignalSpy finished(&retry, &RecordingRetry::finished);
    ASSERT_EQ(retry.retry(id), std::nullopt);
    ASSERT_TRUE(waitForFinish());
    recognizer.complete(Outcome::failure(QStringLiteral("等待豆包返回识别结果超时。"), QStringLiteral("LOGID42")));

    EXPECT_EQ(history.calls, QStringList{QStringLiteral("fail")});
    EXPECT_EQ(record(id).state, QStringLiteral("failed"));
    EXPECT_EQ(record(id).failureMessage, QStringLiteral("等待豆包返回识别结果超时。"));
    EXPECT_TRUE(record(id).partialText.isEmpty()); // the text the record had stays
    EXPECT_EQ(record(id).serviceLogID, QStringLiteral("LOGID42"));
    EXPECT_TRUE(
        log.lines().contains(QStringLiteral("retry recognition failed id=%1: 等待豆包返回识别结果超时。 logid=LOGID42")
                                 .arg(id.toString(QUuid::WithoutBraces).toUpper())))
        << log.lines().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(polisher.requests.empty());
    ASSERT_EQ(finished.size(), 1);
    EXPECT_EQ(finished.first().at(1).value<StatusLine>(),
              StatusLine::alert(QStringLiteral("重新识别失败：等待豆包返回识别结果超时。")));
}

TEST_F(RecordingRetryTest, ARecordBeingRetriedOrWaitingIsRefusedAndOthersTakeTheirTurn)
{
    const QUuid first = storedRecord();
    const QUuid second = storedRecord(QByteArray(100, '\x05'));
    ASSERT_EQ(retry.retry(first), std::nullopt);
    EXPECT_EQ(retry.retry(first), QStringLiteral("这条录音正在重新识别，请稍候。"));
    ASSERT_EQ(retry.retry(second), std::nullopt);
    EXPECT_EQ(retry.retry(second), QStringLiteral("这条录音正在重新识别，请稍候。"));
    EXPECT_EQ(retry.progressText(second), QStringLiteral("等待重新识别…"));
    ASSERT_TRUE(waitForFinish());
    EXPECT_EQ(recognizer.starts.size(), 1u); // one session at a time on the retry client

    recognizer.complete(Outcome::success(QString()));
    EXPECT_EQ(record(first).state, QStringLiteral("completed"));
    ASSERT_TRUE(waitForFinish(2));
    EXPECT_EQ(recognizer.starts.size(), 2u);
    EXPECT_EQ(recognizer.chunks.last(), QByteArray(100, '\x05'));
    EXPECT_TRUE(retry.isBusy(second));
    EXPECT_EQ(retry.retry(first), std::nullopt); // over, so it may be asked again
}

TEST_F(RecordingRetryTest, UnreadableAudioLeavesTheRecordAsItWasAndTheNextOneRuns)
{
    const QUuid broken = storedRecord();
    recordings.readings.insert(broken, PcmReading{std::nullopt, QStringLiteral("录音文件已损坏，无法重新识别。")});
    const QUuid good = storedRecord();
    QSignalSpy finished(&retry, &RecordingRetry::finished);
    // The broken one is read first and reported; the good one goes on.
    ASSERT_EQ(retry.retry(broken), std::nullopt);
    ASSERT_EQ(finished.size(), 1);
    EXPECT_EQ(finished.first().at(1).value<StatusLine>(),
              StatusLine::alert(QStringLiteral("录音文件已损坏，无法重新识别。")));
    EXPECT_TRUE(recognizer.starts.empty());
    EXPECT_TRUE(history.calls.isEmpty());
    EXPECT_EQ(record(broken).state, QStringLiteral("failed"));

    ASSERT_EQ(retry.retry(good), std::nullopt);
    ASSERT_TRUE(waitForFinish());
    EXPECT_EQ(recognizer.starts.size(), 1u);
}

TEST_F(RecordingRetryTest, WithoutASpeechKeyNothingStarts)
{
    settings.configured = false;
    const QUuid id = storedRecord();
    EXPECT_EQ(retry.retry(id), QStringLiteral("请先填写豆包 API Key。"));
    EXPECT_FALSE(retry.isBusy(id));
    EXPECT_EQ(recordings.reads, 0);
}

TEST_F(RecordingRetryTest, ASessionThatEndsEarlyStopsTheAudio)
{
    retry.setChunkInterval(std::chrono::milliseconds(50));
    settings.polishConfigured = false;
    const QUuid id = storedRecord();
    ASSERT_EQ(retry.retry(id), std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !recognizer.chunks.isEmpty(); }, waitBoundMs));
    recognizer.complete(Outcome::success(QStringLiteral("明天")));
    const qsizetype sent = recognizer.chunks.size();
    QTest::qWait(200);
    EXPECT_EQ(recognizer.chunks.size(), sent);
    EXPECT_EQ(recognizer.finishCount, 0);
    EXPECT_FALSE(retry.isBusy(id));
}

TEST_F(RecordingRetryTest, CancellingLeavesTheRecordAndDropsALatePolish)
{
    const QUuid id = storedRecord();
    const QUuid waiting = storedRecord();
    ASSERT_EQ(retry.retry(id), std::nullopt);
    ASSERT_EQ(retry.retry(waiting), std::nullopt);
    ASSERT_TRUE(waitForFinish());
    recognizer.complete(Outcome::success(QStringLiteral("明天开会")));
    ASSERT_EQ(polisher.requests.size(), 1u);
    history.calls.clear();

    retry.cancelAll();
    EXPECT_EQ(recognizer.cancelCount, 1);
    polisher.complete(Outcome::success(QStringLiteral("明天开会。")));
    QTest::qWait(20);
    EXPECT_TRUE(history.calls.isEmpty());
    EXPECT_FALSE(retry.isBusy(id));
    EXPECT_FALSE(retry.isBusy(waiting));
    EXPECT_EQ(recognizer.starts.size(), 1u);
}

} // namespace
