#include "desktop/XdgAutostart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

class XdgAutostartTest : public ::testing::Test {
protected:
    QTemporaryDir configHome;
    XdgAutostart autostart{configHome.path(), QStringLiteral("/usr/bin/voxmere")};

    QString entryPath() const { return configHome.filePath(QStringLiteral("autostart/local.tarvek.Voxmere.desktop")); }

    QByteArray entry() const
    {
        QFile file(entryPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    void plant(const QByteArray& content) const
    {
        QDir().mkpath(configHome.filePath(QStringLiteral("autostart")));
        QFile file(entryPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
};

TEST_F(XdgAutostartTest, TurningOnWritesAQuietStartEntryAndTurningOffRemovesIt)
{
    EXPECT_FALSE(autostart.isEnabled());
    EXPECT_EQ(autostart.setEnabled(true), std::nullopt);
    EXPECT_TRUE(autostart.isEnabled());

    const QByteArray content = entry();
    const QList<QByteArray> lines = content.split('\n');
    EXPECT_TRUE(lines.contains("[Desktop Entry]"));
    EXPECT_TRUE(lines.contains("Exec=/usr/bin/voxmere --background"));
    EXPECT_EQ(content.count("Exec="), 1);
    EXPECT_TRUE(lines.contains("Name=Voxmere"));
    EXPECT_TRUE(lines.contains("Name[zh_CN]=声笺输入法"));
    EXPECT_TRUE(lines.contains("Icon=local.tarvek.Voxmere"));
    EXPECT_TRUE(lines.contains("Type=Application"));
    // Written whole and renamed into place: no temporary file is left beside it.
    EXPECT_EQ(QDir(configHome.filePath(QStringLiteral("autostart"))).entryList(QDir::Files | QDir::Hidden).size(), 1);

    // Turning it on again rewrites the same entry.
    EXPECT_EQ(autostart.setEnabled(true), std::nullopt);
    EXPECT_EQ(entry(), content);

    EXPECT_EQ(autostart.setEnabled(false), std::nullopt);
    EXPECT_FALSE(QFileInfo::exists(entryPath()));
    EXPECT_FALSE(autostart.isEnabled());
    // Off when already off is no failure.
    EXPECT_EQ(autostart.setEnabled(false), std::nullopt);
}

TEST_F(XdgAutostartTest, AnEntryRemovedByHandReadsOff)
{
    ASSERT_EQ(autostart.setEnabled(true), std::nullopt);
    ASSERT_TRUE(QFile::remove(entryPath()));
    EXPECT_FALSE(autostart.isEnabled());
}

struct EntryCase {
    const char* name;
    const char* content;
    bool enabled;
};

class EntryContent : public XdgAutostartTest, public ::testing::WithParamInterface<EntryCase> {};

TEST_P(EntryContent, ReadsAsTheSessionWould)
{
    plant(GetParam().content);
    EXPECT_EQ(autostart.isEnabled(), GetParam().enabled);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EntryContent,
    ::testing::Values(
        EntryCase{"Plain", "[Desktop Entry]\nType=Application\nExec=voxmere\n", true},
        EntryCase{"Hidden", "[Desktop Entry]\nExec=voxmere\nHidden=true\n", false},
        EntryCase{"HiddenSpaced", "[Desktop Entry]\nHidden = true\n", false},
        EntryCase{"HiddenFalse", "[Desktop Entry]\nHidden=false\n", true},
        EntryCase{"GnomeDisabled", "[Desktop Entry]\nExec=voxmere\nX-GNOME-Autostart-enabled=false\n", false},
        EntryCase{"GnomeEnabled", "[Desktop Entry]\nX-GNOME-Autostart-enabled=true\n", true},
        // Keys of another group do not speak for the entry.
        EntryCase{"HiddenInAction", "[Desktop Entry]\nExec=voxmere\n[Desktop Action x]\nHidden=true\n", true}),
    [](const ::testing::TestParamInfo<EntryCase>& row) { return std::string(row.param.name); });

TEST_F(XdgAutostartTest, TurningOnReplacesAHiddenEntry)
{
    plant("[Desktop Entry]\nHidden=true\n");
    ASSERT_FALSE(autostart.isEnabled());
    EXPECT_EQ(autostart.setEnabled(true), std::nullopt);
    EXPECT_TRUE(autostart.isEnabled());
    EXPECT_FALSE(entry().contains("Hidden"));
}

TEST_F(XdgAutostartTest, ALinkPlantedAtTheEntryIsReplacedNotWrittenThrough)
{
    QTemporaryDir elsewhere;
    const QString victim = elsewhere.filePath(QStringLiteral("precious.txt"));
    {
        QFile file(victim);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("keep me\n");
    }
    QDir().mkpath(configHome.filePath(QStringLiteral("autostart")));
    ASSERT_TRUE(QFile::link(victim, entryPath()));

    EXPECT_EQ(autostart.setEnabled(true), std::nullopt);
    EXPECT_FALSE(QFileInfo(entryPath()).isSymLink());
    EXPECT_TRUE(entry().contains("Exec=/usr/bin/voxmere --background"));
    QFile check(victim);
    ASSERT_TRUE(check.open(QIODevice::ReadOnly));
    EXPECT_EQ(check.readAll(), QByteArray("keep me\n"));

    // Removing a link removes the link, never its target.
    ASSERT_TRUE(QFile::remove(entryPath()));
    ASSERT_TRUE(QFile::link(victim, entryPath()));
    EXPECT_EQ(autostart.setEnabled(false), std::nullopt);
    EXPECT_FALSE(QFileInfo(entryPath()).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(victim));
}

TEST_F(XdgAutostartTest, SomethingOtherThanAFileAtTheEntryReadsOffAndCannotBeWrittenThrough)
{
    ASSERT_TRUE(QDir().mkpath(entryPath()));
    EXPECT_FALSE(autostart.isEnabled());
    const std::optional<QString> error = autostart.setEnabled(true);
    ASSERT_TRUE(error.has_value());
    EXPECT_TRUE(error->startsWith(QStringLiteral("无法写入登录自启动项 ") + entryPath() + QStringLiteral("：")));
    EXPECT_EQ(QDir(configHome.filePath(QStringLiteral("autostart"))).entryList(QDir::Files | QDir::Hidden).size(), 0);
}

TEST_F(XdgAutostartTest, AnUnwritableFolderGivesAChineseError)
{
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root writes through folder permissions";
    }
    const QString folder = configHome.filePath(QStringLiteral("autostart"));
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    const std::optional<QString> error = autostart.setEnabled(true);
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(*error, QStringLiteral("无法写入登录自启动项 ") + entryPath() + QStringLiteral("：没有权限"));
}

TEST_F(XdgAutostartTest, AFileWhereTheFolderBelongsGivesAChineseError)
{
    QFile blocker(configHome.filePath(QStringLiteral("autostart")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const std::optional<QString> error = autostart.setEnabled(true);
    ASSERT_TRUE(error.has_value());
    EXPECT_TRUE(error->startsWith(QStringLiteral("无法写入登录自启动项 ")));
}

struct ExecCase {
    const char* name;
    const char* program;
    const char* exec; // nullptr: the program cannot be named
};

class ExecLine : public ::testing::TestWithParam<ExecCase> {};

TEST_P(ExecLine, NamesTheProgramWithTheFormatsQuoting)
{
    const std::optional<QByteArray> entry = XdgAutostart::entryFor(QString::fromUtf8(GetParam().program));
    if (GetParam().exec == nullptr) {
        EXPECT_EQ(entry, std::nullopt);
        return;
    }
    ASSERT_TRUE(entry.has_value());
    EXPECT_TRUE(entry->split('\n').contains(QByteArray(GetParam().exec))) << entry->constData();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExecLine,
    ::testing::Values(ExecCase{"Plain", "/usr/bin/voxmere", "Exec=/usr/bin/voxmere --background"},
                      ExecCase{"Space", "/opt/my apps/voxmere", "Exec=\"/opt/my apps/voxmere\" --background"},
                      ExecCase{"Dollar", "/home/a$b/voxmere", "Exec=\"/home/a\\\\$b/voxmere\" --background"},
                      ExecCase{"Percent", "/home/100%/voxmere", "Exec=/home/100%%/voxmere --background"},
                      ExecCase{"Chinese", "/home/用户/voxmere", "Exec=/home/用户/voxmere --background"},
                      ExecCase{"Relative", "voxmere", nullptr}, ExecCase{"Empty", "", nullptr},
                      ExecCase{"LineBreak", "/tmp/x\nHidden=true/voxmere", nullptr}),
    [](const ::testing::TestParamInfo<ExecCase>& row) { return std::string(row.param.name); });

TEST(XdgAutostartConfigHome, FollowsXdgConfigHomeElseHome)
{
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", "/tmp/private-config");
    EXPECT_EQ(XdgAutostart::defaultConfigHome(), QStringLiteral("/tmp/private-config"));
    qputenv("XDG_CONFIG_HOME", "relative/config");
    EXPECT_EQ(XdgAutostart::defaultConfigHome(), QDir::homePath() + QStringLiteral("/.config"));
    qunsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(XdgAutostart::defaultConfigHome(), QDir::homePath() + QStringLiteral("/.config"));
    if (!saved.isEmpty()) {
        qputenv("XDG_CONFIG_HOME", saved);
    }
}

} // namespace
