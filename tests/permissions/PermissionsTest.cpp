// The help pages leave the program as local files.
#include "permissions/Permissions.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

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
    // Keys are named as a Linux keyboard labels them.
    for (const QString& mac : {QStringLiteral("⌘"), QStringLiteral("⌥"), QStringLiteral("⌃"), QStringLiteral("Command"),
                               QStringLiteral("Option")}) {
        EXPECT_FALSE(html.contains(mac)) << mac.toStdString();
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
                               {QStringLiteral("<h1>全局快捷键</h1>"), QStringLiteral("usermod -aG input"),
                                QStringLiteral("Wayland"), QStringLiteral("X11"), QStringLiteral("/dev/input/event"),
                                QStringLiteral("“按一下右侧 Super/Win 键”"), QStringLiteral("“按住右侧 Alt 键”"),
                                // What joining the group means, and the way without it.
                                QStringLiteral("包括在其他程序里输入的密码"), QStringLiteral("gpasswd -d"),
                                QStringLiteral("id=\"control-commands\""), QStringLiteral("voxmere --toggle")}},
                      HelpCase{"Accessibility",
                               Permissions::HelpPage::Accessibility,
                               "accessibility.html",
                               {QStringLiteral("<h1>模拟按键（自动粘贴）</h1>"), QStringLiteral("XTest"),
                                QStringLiteral("Wayland"), QStringLiteral("X11"), QStringLiteral("只复制"),
                                QStringLiteral("zwp_virtual_keyboard_v1")}}),
    [](const ::testing::TestParamInfo<HelpCase>& testCase) { return std::string(testCase.param.name); });

} // namespace
