// The automatic resource choice end to end: against a substitute that refuses some resources as
// not granted, a dictation completes on the first one granted with all its audio, the next one
// goes there straight away, and the settings file learns nothing about the key.
#include "SubstituteService.h"
#include "app/RecognitionResources.h"
#include "asr/DoubaoASRClient.h"
#include "config/RememberedResources.h"
#include "config/SettingsFile.h"
#include "support/TestCertificateAuthority.h"
#include "support/fakes/RecordingDiagnosticLog.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <optional>

namespace {

using namespace std::chrono_literals;

const QString apiKey = QStringLiteral("resource-key-61d4a9");
const QString seedDuration = QStringLiteral("volc.seedasr.sauc.duration");
const QString seedConcurrent = QStringLiteral("volc.seedasr.sauc.concurrent");
const QString bigDuration = QStringLiteral("volc.bigasr.sauc.duration");
const QString bigConcurrent = QStringLiteral("volc.bigasr.sauc.concurrent");

QByteArray chunk(int number)
{
    return QByteArray(6400, static_cast<char>(number));
}

QStringList refusing(const QStringList& resources)
{
    QStringList arguments;
    for (const QString& resource : resources) {
        arguments << QStringLiteral("--refuse-resource") << resource;
    }
    return arguments;
}

class ResourceChoiceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        qputenv("ASR_SUBSTITUTE_KEY", apiKey.toUtf8());
        ASSERT_TRUE(TestCertificateAuthority::instance().isValid());
        TestCertificateAuthority::instance().trustInDefaultConfiguration();
    }

    void SetUp() override
    {
        m_settings = SettingsFile::open(m_dir.filePath(QStringLiteral("settings.conf")));
        m_memory = std::make_unique<RememberedResources>(*m_settings);
        m_client = std::make_unique<DoubaoASRClient>(m_log, ASRTimeouts{10s, 10s, 10s, 10s});
        m_client->setResourceMemory(m_memory.get());
    }

    RecognitionSettings settings(const SubstituteService& service, bool automatic = true) const
    {
        RecognitionSettings s{apiKey, seedDuration, service.endpoint(), QStringLiteral("zh-CN"), {}};
        s.protocol = RecognitionProtocol::event;
        s.automaticResource = automatic;
        return s;
    }

    std::optional<Outcome> dictate(const RecognitionSettings& s)
    {
        std::optional<Outcome> outcome;
        m_client->start(s, [&outcome](const Outcome& o) { outcome = o; });
        for (int i = 1; i <= 3; ++i) {
            m_client->sendPCM(chunk(i));
        }
        m_client->finish();
        (void)QTest::qWaitFor([&outcome] { return outcome.has_value(); }, 15000);
        return outcome;
    }

    static QStringList resourcesAsked(SubstituteService& service)
    {
        QStringList resources;
        for (const QString& line : service.linesStartingWith(QStringLiteral("CONNECTION "))) {
            resources << line.section(QStringLiteral("resource="), 1).section(QLatin1Char(' '), 0, 0);
        }
        return resources;
    }

    QTemporaryDir m_dir;
    std::unique_ptr<QSettings> m_settings;
    std::unique_ptr<RememberedResources> m_memory;
    RecordingDiagnosticLog m_log;
    std::unique_ptr<DoubaoASRClient> m_client;
};

TEST_F(ResourceChoiceTest, ModelOneServesWhenTwoIsNotGrantedAndIsRemembered)
{
    SubstituteService service(refusing({seedDuration, seedConcurrent}));
    ASSERT_TRUE(service.isListening());

    const std::optional<Outcome> first = dictate(settings(service));
    ASSERT_TRUE(first);
    ASSERT_TRUE(first->isSuccess()) << first->errorDescription().toStdString();
    EXPECT_EQ(first->value(), QStringLiteral("你好，世界。"));
    // The outcome names the resource that served, for the history record.
    EXPECT_EQ(first->servedBy(), bigDuration);
    EXPECT_EQ(resourcesAsked(service), (QStringList{seedDuration, seedConcurrent, bigDuration}));
    // The audio of the key press went out once, whole, on the connection that was taken.
    EXPECT_EQ(service.linesStartingWith(QStringLiteral("AUDIO ")).size(), 3);
    const QString log = m_log.lines().join(QLatin1Char('\n'));
    EXPECT_TRUE(log.contains(QStringLiteral("recognition resource ") + seedDuration +
                             QStringLiteral(" is not granted to this account")))
        << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("recognition served by resource ") + bigDuration)) << log.toStdString();

    const std::optional<Outcome> second = dictate(settings(service));
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->isSuccess()) << second->errorDescription().toStdString();
    EXPECT_EQ(resourcesAsked(service).mid(3), QStringList{bigDuration});
    EXPECT_EQ(second->servedBy(), bigDuration);
    EXPECT_TRUE(m_log.lines()
                    .join(QLatin1Char('\n'))
                    .contains(QStringLiteral("recognition resource ") + bigDuration +
                              QStringLiteral(" (automatic, the last to complete for these credentials)")));

    // Kept for the next run, without the key.
    m_settings->sync();
    QFile file(m_settings->fileName());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray stored = file.readAll();
    EXPECT_TRUE(stored.contains(bigDuration.toUtf8()));
    EXPECT_FALSE(stored.contains(apiKey.toUtf8()));
    EXPECT_FALSE(stored.contains(apiKey.toUtf8().toBase64()));
    EXPECT_EQ(RememberedResources(*m_settings).recall(settings(service)), bigDuration);
    RecognitionSettings otherKey = settings(service);
    otherKey.apiKey = QStringLiteral("another-key");
    EXPECT_EQ(RememberedResources(*m_settings).recall(otherKey), std::nullopt);
    EXPECT_EQ(service.stop(), 0) << service.violations().join(QLatin1Char('\n')).toStdString();
}

TEST_F(ResourceChoiceTest, RefusedEverywhereSaysWhatToDoWithTheLastLogID)
{
    SubstituteService service(refusing({seedDuration, seedConcurrent, bigDuration, bigConcurrent}));
    ASSERT_TRUE(service.isListening());

    const std::optional<Outcome> outcome = dictate(settings(service));
    ASSERT_TRUE(outcome);
    EXPECT_FALSE(outcome->isSuccess());
    EXPECT_EQ(
        outcome->errorDescription(),
        QStringLiteral("豆包语音识别没有为你的账号开通任何一种识别资源（模型 2.0 和 1.0 的小时版、并发版都试过了）："
                       "请在豆包语音控制台的“开通管理”中开通其中一种后重试。"));
    EXPECT_EQ(resourcesAsked(service), RecognitionResources::all());
    const QStringList logIDs = service.linesStartingWith(QStringLiteral("LOGID "));
    ASSERT_EQ(logIDs.size(), 4);
    EXPECT_EQ(outcome->serviceLogID(), logIDs.last().mid(6));
    EXPECT_EQ(m_memory->recall(settings(service)), std::nullopt);
}

TEST_F(ResourceChoiceTest, AFixedResourceIsNeverExchanged)
{
    SubstituteService service(refusing({seedDuration}));
    ASSERT_TRUE(service.isListening());

    const std::optional<Outcome> outcome = dictate(settings(service, false));
    ASSERT_TRUE(outcome);
    EXPECT_FALSE(outcome->isSuccess());
    EXPECT_TRUE(outcome->errorDescription().startsWith(
        QStringLiteral("豆包语音识别没有为你的账号开通资源 模型 2.0（volc.seedasr.sauc.duration）")))
        << outcome->errorDescription().toStdString();
    EXPECT_EQ(resourcesAsked(service), QStringList{seedDuration});
    EXPECT_FALSE(outcome->serviceLogID().isEmpty());
}

} // namespace
