// `voxmere --test-connection` as a user runs it: the key from the desktop's real keyring, the
// endpoint from the settings file, real TLS to the substitute (trusted system-wide for the run),
// and one line with the exit status: what served the session, or the refusal with its log id.

#include "../asr/SubstituteService.h"
#include "MachineOverrides.h"
#include "support/TestCertificateAuthority.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>

namespace {

const QString apiKey = QStringLiteral("test-connection-key-4a7e21");

QString voxmereProgram()
{
    // <build>/tests/e2e/e2e_tests → <build>/src/main/voxmere
    return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../../src/main/voxmere"));
}

struct CommandCase {
    const char* name;
    QStringList substitute;
    bool storeKey;
    int exitCode;
    QString output;     // stdout on success, stderr otherwise; "…" at the end: a prefix
    bool logID = false; // the message ends with the substitute's log id
};

void PrintTo(const CommandCase& testCase, std::ostream* os)
{
    *os << testCase.name;
}

class ConnectionTestCommand : public ::testing::TestWithParam<CommandCase> {
protected:
    void SetUp() override
    {
        VOXMERE_REQUIRE_DESKTOP();
        if (geteuid() != 0) {
            GTEST_SKIP() << "needs root: it trusts a test CA system-wide";
        }
        const TestCertificateAuthority& authority = TestCertificateAuthority::instance();
        ASSERT_TRUE(authority.isValid());
        m_trust = std::make_unique<SystemTrustedCertificate>(authority.caCertificatePath());
        ASSERT_EQ(m_trust->error().toStdString(), "");
        m_configDir =
            QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/voxmere");
        const QString desktopDir = qEnvironmentVariable("VOXMERE_DESKTOP_DIR");
        ASSERT_FALSE(desktopDir.isEmpty());
        ASSERT_TRUE(m_configDir.startsWith(desktopDir + QLatin1Char('/'))) << "outside the private desktop";
        m_historyDir =
            QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/voxmere输入法");
        for (const QString& dir : {m_configDir, m_historyDir}) {
            ASSERT_TRUE(dir.startsWith(desktopDir + QLatin1Char('/'))) << "outside the private desktop";
            QDir(dir).removeRecursively();
        }
        secretTool({QStringLiteral("clear"), QStringLiteral("service"), QStringLiteral("local.tarvek.Voxmere"),
                    QStringLiteral("account"), QStringLiteral("doubao-api-key")},
                   {});
    }

    void TearDown() override { m_trust.reset(); }

    static void secretTool(const QStringList& arguments, const QByteArray& input)
    {
        QProcess tool;
        tool.start(QStringLiteral("secret-tool"), arguments);
        ASSERT_TRUE(tool.waitForStarted());
        tool.write(input); // a key goes in on standard input, never on a command line
        tool.closeWriteChannel();
        ASSERT_TRUE(tool.waitForFinished(30000));
    }

    std::unique_ptr<SystemTrustedCertificate> m_trust;
    QString m_configDir;
    QString m_historyDir;
};

TEST_P(ConnectionTestCommand, AnswersInOneLine)
{
    const CommandCase& c = GetParam();
    qputenv("ASR_SUBSTITUTE_KEY", apiKey.toUtf8());
    SubstituteService service(c.substitute);
    ASSERT_TRUE(service.isListening());
    ASSERT_TRUE(QDir().mkpath(m_configDir));
    {
        QFile settings(m_configDir + QStringLiteral("/settings.conf"));
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        settings.write("[General]\nendpoint=" + service.endpoint().toUtf8() + "\n");
    }
    if (c.storeKey) {
        secretTool({QStringLiteral("store"), QStringLiteral("--label=Voxmere test"), QStringLiteral("service"),
                    QStringLiteral("local.tarvek.Voxmere"), QStringLiteral("account"),
                    QStringLiteral("doubao-api-key")},
                   apiKey.toUtf8());
    }

    QProcess voxmere;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY")); // it needs none
    voxmere.setProcessEnvironment(environment);
    voxmere.start(voxmereProgram(), {QStringLiteral("--test-connection")});
    ASSERT_TRUE(voxmere.waitForFinished(60000));
    EXPECT_EQ(voxmere.exitCode(), c.exitCode);
    const QString out = QString::fromUtf8(voxmere.readAllStandardOutput()).trimmed();
    const QString err = QString::fromUtf8(voxmere.readAllStandardError()).trimmed();
    const QString said = c.exitCode == 0 ? out : err;
    EXPECT_TRUE(c.exitCode == 0 ? err.isEmpty() : out.isEmpty()) << out.toStdString() << err.toStdString();
    if (c.output.endsWith(QChar(u'…'))) {
        EXPECT_TRUE(said.startsWith(c.output.chopped(1))) << said.toStdString();
    } else {
        EXPECT_EQ(said, c.output);
    }
    if (c.logID) {
        ASSERT_TRUE(service.waitForLine(QStringLiteral("LOGID ")));
        const QStringList logIDs = service.linesStartingWith(QStringLiteral("LOGID "));
        ASSERT_FALSE(logIDs.isEmpty());
        EXPECT_TRUE(said.endsWith(QStringLiteral("（服务日志 ID：") + logIDs.last().mid(6) + QStringLiteral("）")))
            << said.toStdString();
    }
    EXPECT_FALSE((out + err).contains(apiKey));
    // Half a second of silence and no more; nothing of the microphone.
    if (c.exitCode == 0) {
        ASSERT_TRUE(service.waitForLine(QStringLiteral("AUDIO "), 3));
        EXPECT_EQ(service.linesStartingWith(QStringLiteral("AUDIO 6400 00000000")).size(), 2);
        EXPECT_EQ(service.linesStartingWith(QStringLiteral("AUDIO 3200 00000000")).size(), 1);
    }
    // No history: the command never opens the history folder.
    EXPECT_FALSE(QDir(m_historyDir).exists());
    EXPECT_EQ(service.stop(), 0) << service.violations().join(QLatin1Char('\n')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Answers, ConnectionTestCommand,
    ::testing::Values(
        CommandCase{"Works", {}, true, 0, QStringLiteral("连接正常：模型 2.0（volc.seedasr.sauc.duration），事件帧")},
        CommandCase{"SequenceDialect",
                    {QStringLiteral("--dialect"), QStringLiteral("sequence")},
                    true,
                    0,
                    QStringLiteral("连接正常：模型 2.0（volc.seedasr.sauc.duration），序号帧")},
        CommandCase{"ModelTwoNotGranted",
                    {QStringLiteral("--refuse-resource"), QStringLiteral("volc.seedasr.sauc.duration"),
                     QStringLiteral("--refuse-resource"), QStringLiteral("volc.seedasr.sauc.concurrent")},
                    true,
                    0,
                    QStringLiteral("连接正常：模型 1.0（volc.bigasr.sauc.duration），事件帧")},
        CommandCase{"WrongKey",
                    {QStringLiteral("--refuse-upgrade"), QStringLiteral("401")},
                    true,
                    2,
                    QStringLiteral("连接失败：豆包语音识别拒绝了 API Key（HTTP 401）…"),
                    true},
        CommandCase{"Quota",
                    {QStringLiteral("--refuse-upgrade"), QStringLiteral("429")},
                    true,
                    2,
                    QStringLiteral("连接失败：豆包语音识别的调用额度或并发数已用完（HTTP 429）…"),
                    true},
        CommandCase{"ServiceTrouble",
                    {QStringLiteral("--refuse-upgrade"), QStringLiteral("503")},
                    true,
                    2,
                    QStringLiteral("连接失败：豆包语音识别服务暂时出了问题（HTTP 503），请稍后再试。…"),
                    true},
        CommandCase{
            "NotConfigured", {}, false, 2, QStringLiteral("尚未填写豆包 API Key：请在声笺输入法的设置中填写并保存。")}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

} // namespace
