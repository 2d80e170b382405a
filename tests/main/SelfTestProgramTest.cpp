/*
 * Runs the built program as a child process with its self-test flag and checks its exit, its
 * output and what it leaves on disk. The child gets no display or session bus, and its temporary,
 * settings and data folders all point into one temporary folder that is searched afterwards. The
 * rows vary only the arguments.
 */
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Starting from the test binary's own folder keeps the path right whatever the working directory
// is.
QString voxmereProgram()
{
    // <build>/tests/main/shell_tests → <build>/src/main/voxmere
    return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../../src/main/voxmere"));
}

QStringList leftoverHistoryFolders(const QString& tempDir)
{
    return QDir(tempDir).entryList({QStringLiteral("VoxmereHistorySelfTest-*")}, QDir::Dirs | QDir::NoDotAndDotDot);
}

// The name becomes part of the test's name, so it must be unique and hold only letters, digits and
// underscores.
struct SelfTestRow {
    const char* name;
    QStringList arguments;
};

class SelfTestProgram : public ::testing::TestWithParam<SelfTestRow> {};

// The self-test runs wherever the flag stands, without a display or a session bus, and cleans up.
TEST_P(SelfTestProgram, PassesWithoutADisplayAndLeavesNothingBehind)
{
    QTemporaryDir tmp;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    // Qt takes its temporary folder from TMPDIR on Unix, so whatever the self-test creates there
    // lands where leftovers can be found.
    environment.insert(QStringLiteral("TMPDIR"), tmp.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), tmp.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), tmp.filePath(QStringLiteral("data")));

    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(voxmereProgram(), GetParam().arguments);
    // Also false when the program could not be started, so a missing binary stops the test here.
    ASSERT_TRUE(process.waitForFinished(60000));
    // Checked before the exit code, which means nothing after a crash.
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    EXPECT_EQ(process.readAllStandardOutput(), QByteArrayLiteral("Voxmere self-test passed\n"));
    EXPECT_TRUE(leftoverHistoryFolders(tmp.path()).isEmpty());
    // Nothing of the user's: no settings, no history.
    EXPECT_FALSE(QFileInfo::exists(tmp.filePath(QStringLiteral("config/voxmere"))));
    EXPECT_FALSE(QFileInfo::exists(tmp.filePath(QStringLiteral("data/voxmere输入法"))));
}

INSTANTIATE_TEST_SUITE_P(Arguments, SelfTestProgram,
                         ::testing::Values(SelfTestRow{"alone", {QStringLiteral("--self-test")}},
                                           SelfTestRow{"amongOthers",
                                                       {QStringLiteral("-v"), QStringLiteral("--self-test"),
                                                        QStringLiteral("extra")}}),
                         [](const ::testing::TestParamInfo<SelfTestRow>& row) { return std::string(row.param.name); });

} // namespace
