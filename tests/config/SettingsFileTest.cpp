/*
 * Checks where the settings file is placed and that it and its folder are open to the owner only,
 * even under a permissive umask or with looser modes left on disk. The fixture points
 * XDG_CONFIG_HOME at a temporary directory, which keeps the default path away from the user's own
 * settings, and puts the environment and umask back afterwards.
 */
#include "config/SettingsFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// Returns the permission bits, or -1 if stat fails, which equals no expected mode.
int modeOf(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

// Runs the test with a permissive umask, as many desktop sessions have.
class SettingsFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Under 022 a plainly created file gets 0644 and a folder 0755, so the private modes
        // expected below cannot come from the umask.
        m_oldUmask = ::umask(022);
        m_oldConfigHome = qgetenv("XDG_CONFIG_HOME");
        // qgetenv gives an empty array for an unset variable and an empty one alike, so TearDown
        // needs this to restore the right state.
        m_hadConfigHome = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.path()));
    }
    void TearDown() override
    {
        ::umask(m_oldUmask);
        if (m_hadConfigHome) {
            qputenv("XDG_CONFIG_HOME", m_oldConfigHome);
        } else {
            qunsetenv("XDG_CONFIG_HOME");
        }
    }

    QTemporaryDir m_dir;
    mode_t m_oldUmask = 0;
    QByteArray m_oldConfigHome;
    bool m_hadConfigHome = false;
};

TEST_F(SettingsFileTest, DefaultPathIsInTheConfigHome)
{
    EXPECT_EQ(SettingsFile::defaultPath(), m_dir.path() + QStringLiteral("/voxmere/settings.conf"));
}

TEST_F(SettingsFileTest, NewFileIsPrivateBeforeAndAfterWrites)
{
    auto settings = SettingsFile::open(SettingsFile::defaultPath());

    EXPECT_EQ(settings->format(), QSettings::IniFormat);
    EXPECT_EQ(modeOf(m_dir.filePath("voxmere")), 0700);
    EXPECT_EQ(modeOf(SettingsFile::defaultPath()), 0600);

    settings->setValue("resourceID", "volc.seedasr.sauc.duration");
    SettingsFile::sync(*settings);
    EXPECT_EQ(modeOf(SettingsFile::defaultPath()), 0600);
    // QSettings can write through a temporary file that takes the old one's place, so the mode is
    // checked after a second write too.
    settings->setValue("language", "en-US");
    SettingsFile::sync(*settings);
    EXPECT_EQ(modeOf(SettingsFile::defaultPath()), 0600);

    QSettings reread(SettingsFile::defaultPath(), QSettings::IniFormat);
    EXPECT_EQ(reread.value("language").toString(), QStringLiteral("en-US"));
}

TEST_F(SettingsFileTest, LooseModesLeftBehindAreTightened)
{
    const QString folder = m_dir.filePath("voxmere");
    ASSERT_TRUE(QDir().mkpath(folder));
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    {
        QFile file(SettingsFile::defaultPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[General]\nlanguage=en-US\n");
    }
    ::chmod(QFile::encodeName(SettingsFile::defaultPath()).constData(), 0644);

    auto settings = SettingsFile::open(SettingsFile::defaultPath());

    EXPECT_EQ(modeOf(folder), 0700);
    EXPECT_EQ(modeOf(SettingsFile::defaultPath()), 0600);
    // Tightening has to keep what the file already held.
    EXPECT_EQ(settings->value("language").toString(), QStringLiteral("en-US"));
}

TEST_F(SettingsFileTest, AnotherFileGetsItsOwnPrivateFileWithoutTouchingExistingParents)
{
    const QString parent = m_dir.filePath("shared");
    ASSERT_TRUE(QDir().mkpath(parent));
    ::chmod(QFile::encodeName(parent).constData(), 0755);
    const QString path = parent + QStringLiteral("/new/suite.conf");

    auto settings = SettingsFile::open(path);
    settings->setValue("copyOnly", true);
    SettingsFile::sync(*settings);

    // The existing parent keeps its mode, since others may use it; only the folder created on the
    // way to the file is made private.
    EXPECT_EQ(modeOf(parent), 0755);
    EXPECT_EQ(modeOf(parent + QStringLiteral("/new")), 0700);
    EXPECT_EQ(modeOf(path), 0600);
    EXPECT_FALSE(QFile::exists(SettingsFile::defaultPath()));
}

} // namespace
