// Both kinds of speech credentials, as a user stores them: saved through the settings model into
// the desktop's real keyring, read back by a fresh settings model as the program does at start,
// and sent by the recogniser, which the substitute checks header by header.
#include "SubstituteService.h"
#include "asr/DoubaoASRClient.h"
#include "config/AppConfig.h"
#include "config/KeychainStore.h"
#include "config/SettingsFile.h"
#include "support/TestCertificateAuthority.h"
#include "support/TestEnvironment.h"
#include "support/fakes/RecordingDiagnosticLog.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

const QString apiKey = QStringLiteral("keyring-api-key-51f2");
const QString appID = QStringLiteral("2718281828");
const QString accessToken = QStringLiteral("keyring-token-a93c");

class CredentialsFromTheKeyringTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VOXMERE_REQUIRE_DESKTOP();
        qputenv("ASR_SUBSTITUTE_KEY", apiKey.toUtf8());
        qputenv("ASR_SUBSTITUTE_APP_ID", appID.toUtf8());
        qputenv("ASR_SUBSTITUTE_ACCESS_TOKEN", accessToken.toUtf8());
        ASSERT_TRUE(TestCertificateAuthority::instance().isValid());
        TestCertificateAuthority::instance().trustInDefaultConfiguration();
    }

    QString settingsPath() const { return m_dir.filePath(QStringLiteral("settings.conf")); }

    // What the program finds at start: the settings file and the keyring, nothing from this process.
    RecognitionSettings loadedAsAtStart(const QString& endpoint)
    {
        auto settings = SettingsFile::open(settingsPath());
        AppConfig config(*settings, m_keychain);
        config.setEndpoint(endpoint); // the substitute's port is new for every run
        EXPECT_TRUE(config.isConfigured());
        return config.recognitionSettings({});
    }

    QTemporaryDir m_dir;
    // A service attribute of the test's own, so no real user's items are touched.
    KeychainStore m_keychain{QStringLiteral("local.tarvek.Voxmere.test.CredentialsFromTheKeyring")};
    RecordingDiagnosticLog m_log;
};

TEST_F(CredentialsFromTheKeyringTest, EachKindReachesTheServiceAsItsOwnHeaders)
{
    SubstituteService service({QStringLiteral("--dialect"), QStringLiteral("both")});
    ASSERT_TRUE(service.isListening());
    {
        auto settings = SettingsFile::open(settingsPath());
        AppConfig config(*settings, m_keychain);
        config.setApiKey(apiKey);
        ASSERT_EQ(config.save(), std::nullopt);
        config.setCredentialKind(SpeechCredentialKind::appKey);
        config.setAppID(appID);
        config.setAccessToken(accessToken);
        ASSERT_EQ(config.save(), std::nullopt);
    }
    const RecognitionSettings appKey = loadedAsAtStart(service.endpoint());
    ASSERT_EQ(appKey.credentialKind, SpeechCredentialKind::appKey);
    {
        auto settings = SettingsFile::open(settingsPath());
        AppConfig config(*settings, m_keychain);
        config.setCredentialKind(SpeechCredentialKind::apiKey);
        ASSERT_EQ(config.save(), std::nullopt);
    }
    const RecognitionSettings apiKeyKind = loadedAsAtStart(service.endpoint());
    ASSERT_EQ(apiKeyKind.credentialKind, SpeechCredentialKind::apiKey);

    DoubaoASRClient client(m_log, ASRTimeouts{10s, 10s, 10s, 10s, 3s});
    for (const RecognitionSettings& s : {appKey, apiKeyKind}) {
        std::optional<Outcome> outcome;
        client.start(s, [&outcome](const Outcome& o) { outcome = o; });
        client.sendPCM(QByteArray(6400, '\x01'));
        client.finish();
        ASSERT_TRUE(QTest::qWaitFor([&outcome] { return outcome.has_value(); }, 15000));
        EXPECT_TRUE(outcome->isSuccess()) << outcome->errorDescription().toStdString();
    }
    const QStringList connections = service.linesStartingWith(QStringLiteral("CONNECTION"));
    ASSERT_EQ(connections.size(), 2);
    EXPECT_TRUE(connections[0].endsWith(QStringLiteral(" auth=app-key"))) << connections[0].toStdString();
    EXPECT_TRUE(connections[1].endsWith(QStringLiteral(" auth=api-key"))) << connections[1].toStdString();
    // A value that differed from what was stored would be a violation.
    EXPECT_EQ(service.stop(), 0) << service.violations().join(QLatin1Char('\n')).toStdString();
    QFile file(settingsPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray onDisk = file.readAll();
    for (const QString& secret : {apiKey, appID, accessToken}) {
        EXPECT_FALSE(onDisk.contains(secret.toUtf8())) << "the settings file holds no credentials";
    }
}

} // namespace
