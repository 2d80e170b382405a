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
    // A user who has not entered a key yet.
    QTemporaryDir home;
    ASSERT_TRUE(QDir(home.path()).mkpath(QStringLiteral("runtime")));
    ASSERT_TRUE(QFile::setPermissions(home.filePath(QStringLiteral("runtime")),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("runtime")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // The desktop's keyring is shared with the end-to-end tests, which store a key; none here.
    const QStringList keyItem = {QStringLiteral("service"), QStringLiteral("local.tarvek.Voxmere"),
                                 QStringLiteral("account"), QStringLiteral("doubao-api-key")};
    runQuietly(QStringLiteral("secret-tool"), QStringList{QStringLiteral("clear")} + keyItem, environment);
    ASSERT_NE(runQuietly(QStringLiteral("secret-tool"), QStringList{QStringLiteral("lookup")} + keyItem, environment)
                  .exitCode,
              0)
        << "a speech key is still in the keyring";

    const LogTail log;
    LineProcess voxmere;
    ASSERT_TRUE(voxmere.start(voxmereProgram(), {}, environment));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return runQuietly(voxmereProgram(), {QStringLiteral("--status")}, environment).exitCode == 0; }, boundMs))
        << "voxmere did not come up: " << voxmere.standardError().toStdString();

    const Result status = runQuietly(voxmereProgram(), {QStringLiteral("--status")}, environment);
    EXPECT_EQ(status.out, QStringLiteral("idle\n"));

    // No key yet: a toggle cannot start anything, says why and fails, and the program shows the
    // page where the key goes, as the hotkey itself would.
    const Result toggle = runQuietly(voxmereProgram(), {QStringLiteral("--toggle")}, environment);
    EXPECT_EQ(toggle.exitCode, 2);
    EXPECT_EQ(toggle.err,
              QStringLiteral("声笺输入法拒绝了这个命令：尚未填写豆包 API Key：请在声笺输入法的设置中填写并保存。\n"));
    EXPECT_TRUE(log.waitFor(QStringLiteral("control command refused: not-configured")));
    // A fresh history has nothing to paste again.
    const Result paste = runQuietly(voxmereProgram(), {QStringLiteral("--paste-last")}, environment);
    EXPECT_EQ(paste.exitCode, 2);
    EXPECT_EQ(paste.err, QStringLiteral("声笺输入法拒绝了这个命令：没有可再次粘贴的文字。\n"));
    EXPECT_TRUE(log.waitFor(QStringLiteral("control command refused: nothing-to-paste")));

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
    EXPECT_NE(press.exitCode, 0);
    EXPECT_TRUE(press.err.contains(QStringLiteral("local.tarvek.Voxmere1.Error.Refused"))) << press.err.toStdString();
    EXPECT_TRUE(press.err.contains(QStringLiteral("not-configured"))) << press.err.toStdString();

    // Gone: the command says so and starts nothing in its place.
    ASSERT_EQ(voxmere.terminate(boundMs), std::optional<int>(0)) << voxmere.standardError().toStdString();
    const Result after = runQuietly(voxmereProgram(), {QStringLiteral("--status")}, environment);
    EXPECT_EQ(after.exitCode, 1);
    EXPECT_EQ(after.err, QStringLiteral("声笺输入法没有在运行，命令未送达。\n"));
    EXPECT_FALSE(QFileInfo::exists(home.filePath(QStringLiteral("runtime/voxmere.sock"))));
}

} // namespace
