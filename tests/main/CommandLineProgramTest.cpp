#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QString voxmereProgram()
{
    // <build>/tests/main/shell_tests → <build>/src/main/voxmere
    return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../../src/main/voxmere"));
}

// The environment of a machine without a display or a session bus; settings and data go to `home`.
QProcessEnvironment withoutDesktop(const QTemporaryDir& home)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name :
         {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE"}) {
        environment.remove(QString::fromLatin1(name));
    }
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
    return environment;
}

struct InfoRow {
    const char* name;
    QStringList arguments;
    const char* pattern; // what the whole of standard output must match
};

class CommandLineInfo : public ::testing::TestWithParam<InfoRow> {};

// Usage and version come out wherever the flag stands, on a machine without a display or a session
// bus, and nothing else happens: no instance, no settings, no control command.
TEST_P(CommandLineInfo, PrintsAndExitsZeroWithoutADisplay)
{
    const QTemporaryDir home;
    QProcess process;
    process.setProcessEnvironment(withoutDesktop(home));
    process.start(voxmereProgram(), GetParam().arguments);
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
    const QString out = QString::fromUtf8(process.readAllStandardOutput());
    EXPECT_TRUE(
        QRegularExpression(QString::fromUtf8(GetParam().pattern), QRegularExpression::DotMatchesEverythingOption)
            .match(out)
            .hasMatch())
        << out.toStdString();
    EXPECT_TRUE(process.readAllStandardError().isEmpty());
    EXPECT_TRUE(QDir(home.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden).isEmpty())
        << "nothing is started or stored";
}

const char* const usage = "^用法：voxmere \\[选项\\]\\n.*--toggle.*--press.*--release.*--cancel.*--status.*--paste-last"
                          ".*--background.*--help.*--version.*\\n$";
const char* const version = "^voxmere [0-9]+\\.[0-9]+\\.[0-9]+\\n$";

INSTANTIATE_TEST_SUITE_P(
    Flags, CommandLineInfo,
    ::testing::Values(
        InfoRow{"help", {QStringLiteral("--help")}, usage}, InfoRow{"shortHelp", {QStringLiteral("-h")}, usage},
        // Asking how to use a command is not giving it.
        InfoRow{"helpWithACommand", {QStringLiteral("--toggle"), QStringLiteral("--help")}, usage},
        InfoRow{"version", {QStringLiteral("--version")}, version},
        InfoRow{"versionAmongOthers", {QStringLiteral("--background"), QStringLiteral("--version")}, version}),
    [](const ::testing::TestParamInfo<InfoRow>& row) { return std::string(row.param.name); });

// A start with no display at all says so and ends, instead of Qt's abort.
TEST(CommandLineStart, WithoutAnyDisplaySaysSoAndExitsOne)
{
    const QTemporaryDir home;
    QProcess process;
    process.setProcessEnvironment(withoutDesktop(home));
    process.start(voxmereProgram(), {QStringLiteral("--background")});
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 1);
    EXPECT_TRUE(QString::fromUtf8(process.readAllStandardError()).contains(QStringLiteral("没有找到图形桌面")));
}

} // namespace
