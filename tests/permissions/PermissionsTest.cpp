// Requests re-check instead of prompting; the help pages leave the program as local files.
#include "permissions/Permissions.h"

#include "app/PermissionsProbe.h"
#include "permissions/FakeMicrophone.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>
#include <thread>

namespace {

class FixedProbe final : public PermissionsProbe {
public:
    bool accessibility = false;
    bool inputMonitoring = false;
    mutable int queries = 0;
    bool microphoneAuthorized() const override { return false; }
    bool accessibilityTrusted() const override
    {
        ++queries;
        return accessibility;
    }
    bool inputMonitoringAllowed() const override
    {
        ++queries;
        return inputMonitoring;
    }
};

TEST(Permissions, RequestsLookAgainAndAnswerWhatTheyFind)
{
    FixedProbe probe;
    EXPECT_FALSE(Permissions::requestAccessibility(probe));
    EXPECT_FALSE(Permissions::requestInputMonitoring(probe));
    probe.accessibility = true;
    probe.inputMonitoring = true;
    EXPECT_TRUE(Permissions::requestAccessibility(probe));
    EXPECT_TRUE(Permissions::requestInputMonitoring(probe));
    EXPECT_EQ(probe.queries, 4);
}

TEST(Permissions, MicrophoneAnswerArrivesLaterOnTheGuiThreadWhereverItCameFrom)
{
    for (const bool fromOtherThread : {false, true}) {
        FakeMicrophone microphone;
        microphone.answer = true;
        microphone.answerFromOtherThread = fromOtherThread;
        std::optional<bool> answer;
        QThread* answeredOn = nullptr;
        Permissions::requestMicrophone(microphone, [&](bool granted) {
            answer = granted;
            answeredOn = QThread::currentThread();
        });
        EXPECT_FALSE(answer.has_value()) << "answered inside the request";
        ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 2000));
        EXPECT_TRUE(*answer);
        EXPECT_EQ(answeredOn, QCoreApplication::instance()->thread());
        EXPECT_EQ(microphone.requests, 1);
    }
}

struct HelpCase {
    const char* name;
    Permissions::HelpPage page;
    const char* fileName;
    QStringList mustMention;
};

class HelpPages : public ::testing::TestWithParam<HelpCase> {};

TEST_P(HelpPages, AreWrittenAsLocalFilesThatSayWhatToDo)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("nested/help"));
    const QUrl url = Permissions::helpPageUrl(GetParam().page, folder);
    ASSERT_TRUE(url.isLocalFile());
    EXPECT_EQ(url.toLocalFile(), folder + QLatin1Char('/') + QLatin1String(GetParam().fileName));
    QFile file(url.toLocalFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(file.readAll());
    for (const QString& phrase : GetParam().mustMention) {
        EXPECT_TRUE(html.contains(phrase)) << phrase.toStdString();
    }

    // A page someone changed on disk is put back; the URL stays the same.
    file.close();
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("changed");
    file.close();
    EXPECT_EQ(Permissions::helpPageUrl(GetParam().page, folder), url);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(file.readAll()), html);
}

TEST_P(HelpPages, AnUnwritableFolderGivesNoUrl)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile blocker(dir.filePath(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_TRUE(Permissions::helpPageUrl(GetParam().page, blocker.fileName() + QStringLiteral("/help")).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Pages, HelpPages,
    ::testing::Values(HelpCase{"InputMonitoring",
                               Permissions::HelpPage::InputMonitoring,
                               "input-monitoring.html",
                               {QStringLiteral("输入监控"), QStringLiteral("usermod -aG input"),
                                QStringLiteral("Wayland"), QStringLiteral("X11"), QStringLiteral("/dev/input/event")}},
                      HelpCase{"Accessibility",
                               Permissions::HelpPage::Accessibility,
                               "accessibility.html",
                               {QStringLiteral("辅助功能"), QStringLiteral("XTest"), QStringLiteral("Wayland"),
                                QStringLiteral("X11"), QStringLiteral("只复制")}}),
    [](const ::testing::TestParamInfo<HelpCase>& testCase) { return std::string(testCase.param.name); });

} // namespace
