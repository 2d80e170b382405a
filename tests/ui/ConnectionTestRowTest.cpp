// 测试连接 on the settings page, wired to a real check against the substitute over TLS: the button
// shows what served the session, or the refusal with the service's log id; and the 资源选择 row.
#include "ui/ConnectionTestRow.h"

#include "../asr/SubstituteService.h"
#include "UiTestSupport.h"
#include "asr/ConnectionCheck.h"
#include "asr/DoubaoASRClient.h"
#include "config/AppConfig.h"
#include "support/TestCertificateAuthority.h"
#include "ui/ResourceChoiceRow.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

const QString apiKey = QStringLiteral("page-key-8d1c3e");

struct PageCase {
    const char* name;
    QStringList substitute;
    QString shown;      // "…" at the end: a prefix
    bool logID = false; // the answer ends with the substitute's log id
};

void PrintTo(const PageCase& testCase, std::ostream* os)
{
    *os << testCase.name;
}

class ConnectionTestOnThePage : public ::testing::TestWithParam<PageCase> {
protected:
    static void SetUpTestSuite()
    {
        qputenv("ASR_SUBSTITUTE_KEY", apiKey.toUtf8());
        ASSERT_TRUE(TestCertificateAuthority::instance().isValid());
        TestCertificateAuthority::instance().trustInDefaultConfiguration();
    }
};

TEST_P(ConnectionTestOnThePage, ShowsTheAnswer)
{
    SubstituteService service(GetParam().substitute);
    ASSERT_TRUE(service.isListening());
    RecordingDiagnosticLog log;
    DoubaoASRClient client(log, ASRTimeouts{10s, 10s, 10s, 10s});
    ConnectionCheck check(client);
    RecognitionSettings settings{
        apiKey, QStringLiteral("volc.seedasr.sauc.duration"), service.endpoint(), QStringLiteral("zh-CN"), {}};
    settings.automaticResource = true;
    ConnectionTestRow::Reply pending;
    QObject::connect(&check, &ConnectionCheck::finished, [&pending](bool ok, const QString& message) {
        if (const auto reply = std::exchange(pending, nullptr)) {
            reply(ok, message);
        }
    });
    ConnectionTestRow row([&](ConnectionTestRow::Reply reply) {
        pending = std::move(reply);
        check.run(settings);
    });
    row.show();

    QTest::mouseClick(row.button(), Qt::LeftButton);
    EXPECT_FALSE(row.button()->isEnabled()) << "one check at a time";
    EXPECT_EQ(row.resultLabel()->text(), QStringLiteral("正在测试连接…"));
    ASSERT_TRUE(QTest::qWaitFor([&row] { return row.button()->isEnabled(); }, 15000));
    const QString shown = row.resultLabel()->text();
    if (GetParam().shown.endsWith(QChar(u'…'))) {
        EXPECT_TRUE(shown.startsWith(GetParam().shown.chopped(1))) << shown.toStdString();
    } else {
        EXPECT_EQ(shown, GetParam().shown);
    }
    if (GetParam().logID) {
        ASSERT_TRUE(service.waitForLine(QStringLiteral("LOGID ")));
        EXPECT_TRUE(shown.endsWith(QStringLiteral("（服务日志 ID：") +
                                   service.linesStartingWith(QStringLiteral("LOGID ")).last().mid(6) +
                                   QStringLiteral("）")))
            << shown.toStdString();
    }
    EXPECT_FALSE(shown.contains(apiKey));
}

INSTANTIATE_TEST_SUITE_P(
    Answers, ConnectionTestOnThePage,
    ::testing::Values(PageCase{"Works", {}, QStringLiteral("连接正常：模型 2.0（volc.seedasr.sauc.duration），事件帧")},
                      PageCase{"OnlyModelOne",
                               {QStringLiteral("--refuse-resource"), QStringLiteral("volc.seedasr.sauc.duration"),
                                QStringLiteral("--refuse-resource"), QStringLiteral("volc.seedasr.sauc.concurrent")},
                               QStringLiteral("连接正常：模型 1.0（volc.bigasr.sauc.duration），事件帧")},
                      PageCase{"NothingGranted",
                               {QStringLiteral("--refuse-upgrade"), QStringLiteral("403")},
                               QStringLiteral("连接失败：豆包语音识别没有为你的账号开通任何一种识别资源…"),
                               true},
                      PageCase{"WrongKey",
                               {QStringLiteral("--refuse-upgrade"), QStringLiteral("401")},
                               QStringLiteral("连接失败：豆包语音识别拒绝了 API Key（HTTP 401）…"),
                               true},
                      PageCase{"Quota",
                               {QStringLiteral("--refuse-upgrade"), QStringLiteral("429")},
                               QStringLiteral("连接失败：豆包语音识别的调用额度或并发数已用完（HTTP 429）…"),
                               true},
                      PageCase{"ServiceTrouble",
                               {QStringLiteral("--refuse-upgrade"), QStringLiteral("503")},
                               QStringLiteral("连接失败：豆包语音识别服务暂时出了问题（HTTP 503）…"),
                               true}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(ResourceChoiceRow, TypingAResourceFixesItAndTheRowNamesWhatServed)
{
    TemporarySettings file;
    RecordingSecretStore secrets;
    AppConfig config(file.settings(), secrets);
    QLineEdit field;
    QString served;
    ResourceChoiceRow row(config, field, [&served] { return served; });
    EXPECT_TRUE(config.automaticResource());
    EXPECT_EQ(row.picker()->currentText(), QStringLiteral("自动"));
    EXPECT_TRUE(row.servedLabel()->isHidden()) << "nothing served yet";

    row.picker()->setCurrentIndex(1);
    Q_EMIT row.picker()->activated(1);
    EXPECT_FALSE(config.automaticResource());
    config.setAutomaticResource(true);
    EXPECT_EQ(row.picker()->currentIndex(), 0);
    QTest::keyClicks(&field, QStringLiteral("volc.bigasr.sauc.concurrent"));
    EXPECT_FALSE(config.automaticResource());
    EXPECT_EQ(row.picker()->currentIndex(), 1);
    served = QStringLiteral("模型 1.0（volc.bigasr.sauc.duration）");
    row.showServed();
    EXPECT_EQ(row.servedLabel()->text(), QStringLiteral("上次识别使用：模型 1.0（volc.bigasr.sauc.duration）"));
}

} // namespace
