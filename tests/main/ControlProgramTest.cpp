// The real program, started as a desktop session starts it, worked through its control commands
// from the outside: the instance socket and the session bus reach the same coordinator the
// keyboard does.
#include "support/LineProcess.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

constexpr int boundMs = 20000;
const QString diagnosticLogPath = QStringLiteral("/tmp/voxmere-hotkey.log");

QString voxmereProgram()
{
    return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../../src/main/voxmere"));
}

struct Result {
    int exitCode = -1;
    QString out;
    QString err;
};

Result runQuietly(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    if (!process.waitForFinished(boundMs)) {
        process.kill();
        process.waitForFinished();
        ADD_FAILURE() << program.toStdString() << " did not finish";
        return {};
    }
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

// The diagnostic log is shared with anything else that ran voxmere: only what comes after now.
class LogTail {
public:
    LogTail()
        : m_offset(QFileInfo(diagnosticLogPath).size())
    {
    }
    bool waitFor(const QString& text) const
    {
        return QTest::qWaitFor(
            [this, &text] {
                QFile file(diagnosticLogPath);
                if (!file.open(QIODevice::ReadOnly)) {
                    return false;
                }
                file.seek(file.size() >= m_offset ? m_offset : 0);
                return QString::fromUtf8(file.readAll()).contains(text);
            },
            boundMs);
    }

private:
    qint64 m_offset;
};

TEST(ControlProgramTest, CommandsAndTheBusReachTheRunningProgram)
{
    VOXMERE_REQUIRE_DESKTOP();
    // A user who has not entered a key yet: a toggle reaches the coordinator, which asks for one.
    QTemporaryDir home;
    ASSERT_TRUE(QDir(home.path()).mkpath(QStringLiteral("runtime")));
    ASSERT_TRUE(QFile::setPermissions(home.filePath(QStringLiteral("runtime")),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("runtime")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));

    const LogTail log;
    LineProcess voxmere;
    ASSERT_TRUE(voxmere.start(voxmereProgram(), {}, environment));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return runQuietly(voxmereProgram(), {QStringLiteral("--status")}, environment).exitCode == 0; }, boundMs))
        << "voxmere did not come up: " << voxmere.standardError().toStdString();

    const Result status = runQuietly(voxmereProgram(), {QStringLiteral("--status")}, environment);
    EXPECT_EQ(status.out, QStringLiteral("idle\n"));

    const Result toggle = runQuietly(voxmereProgram(), {QStringLiteral("--toggle")}, environment);
    EXPECT_EQ(toggle.exitCode, 0) << toggle.err.toStdString();
    EXPECT_TRUE(log.waitFor(QStringLiteral("control command toggle")));
    // What the coordinator does with the press (asks for a key, or for a microphone while tests
    // beside this one reshape the shared sound server) is not the point: that it got one is.
    EXPECT_TRUE(log.waitFor(QStringLiteral("pipeline pressed recording=false processing=false")))
        << "the toggle did not reach the coordinator as a hotkey press";

    // The same program on the session bus.
    const Result state = runQuietly(
        QStringLiteral("dbus-send"),
        {QStringLiteral("--session"), QStringLiteral("--print-reply"), QStringLiteral("--dest=local.tarvek.Voxmere"),
         QStringLiteral("/local/tarvek/Voxmere"), QStringLiteral("org.freedesktop.DBus.Properties.Get"),
         QStringLiteral("string:local.tarvek.Voxmere1"), QStringLiteral("string:State")},
        environment);
    EXPECT_EQ(state.exitCode, 0) << state.err.toStdString();
    EXPECT_TRUE(state.out.contains(QStringLiteral("string \"idle\""))) << state.out.toStdString();
    const Result press = runQuietly(
        QStringLiteral("dbus-send"),
        {QStringLiteral("--session"), QStringLiteral("--print-reply"), QStringLiteral("--dest=local.tarvek.Voxmere"),
         QStringLiteral("/local/tarvek/Voxmere"), QStringLiteral("local.tarvek.Voxmere1.Toggle")},
        environment);
    EXPECT_EQ(press.exitCode, 0) << press.err.toStdString();

    // Gone: the command says so and starts nothing in its place.
    ASSERT_EQ(voxmere.terminate(boundMs), std::optional<int>(0)) << voxmere.standardError().toStdString();
    const Result after = runQuietly(voxmereProgram(), {QStringLiteral("--status")}, environment);
    EXPECT_EQ(after.exitCode, 1);
    EXPECT_EQ(after.err, QStringLiteral("声笺输入法没有在运行，命令未送达。\n"));
    EXPECT_FALSE(QFileInfo::exists(home.filePath(QStringLiteral("runtime/voxmere.sock"))));
}

} // namespace
