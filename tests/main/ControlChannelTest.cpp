#include "app/CompositeHotkeySource.h"
#include "control/ControlCommands.h"
#include "control/ControlHotkeySource.h"
#include "main/SingleInstance.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <future>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString voxmereProgram()
{
    // <build>/tests/main/shell_tests → <build>/src/main/voxmere
    return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../../src/main/voxmere"));
}

struct ProgramRun {
    int exitCode = -1;
    QByteArray out;
    QString err;
};

// Runs a program while this test's event loop keeps serving the instance socket.
ProgramRun runServing(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    if (!process.waitForStarted(10000)) {
        ADD_FAILURE() << "could not start " << program.toStdString();
        return {};
    }
    if (!QTest::qWaitFor([&process] { return process.state() == QProcess::NotRunning; }, 20000)) {
        process.kill();
        process.waitForFinished();
        ADD_FAILURE() << "still running: " << arguments.join(QLatin1Char(' ')).toStdString();
        return {};
    }
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    return {process.exitCode(), process.readAllStandardOutput(), QString::fromUtf8(process.readAllStandardError())};
}

// The program as a desktop shortcut runs it: no display needed, the socket in the runtime folder.
QProcessEnvironment commandEnvironment(const QString& runtimeFolder)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeFolder);
    return environment;
}

// Sends raw bytes from another thread, as a foreign client would, and collects what comes back
// until the primary closes the connection.
QByteArray rawExchange(const QString& path, const QByteArray& request, int boundMs = 5000)
{
    auto exchange = std::async(std::launch::async, [path, request, boundMs] {
        QLocalSocket socket;
        socket.connectToServer(path);
        if (!socket.waitForConnected(boundMs)) {
            return QByteArrayLiteral("<no connection>");
        }
        socket.write(request);
        socket.waitForBytesWritten(boundMs);
        QByteArray received;
        while (socket.state() == QLocalSocket::ConnectedState && socket.waitForReadyRead(boundMs)) {
            received += socket.readAll();
        }
        received += socket.readAll();
        if (socket.state() == QLocalSocket::ConnectedState) {
            return QByteArrayLiteral("<still open>") + received;
        }
        return received;
    });
    while (exchange.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
        QCoreApplication::processEvents();
    }
    return exchange.get();
}

// A running primary whose commands drive a real control source.
class ControlChannelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(runtime.isValid());
        instance.setRequestDeadline(300);
        ASSERT_EQ(instance.claim(), SingleInstance::Role::Primary);
        // Heard as the coordinator hears it, through the composite hotkey.
        hotkey.add(HotkeySourceKind::ControlCommands, source);
        hotkey.setCallbacks({[this] { events.append(QStringLiteral("pressed")); },
                             [this] { events.append(QStringLiteral("released")); },
                             [this] { events.append(QStringLiteral("cancel")); }});
        hotkey.start(HotkeyChoice::RightSuper);
        instance.setCommandHandler([this](ControlCommand command) { return commands.answer(command); });
    }

    QString socketPath() const { return runtime.filePath(QStringLiteral("voxmere.sock")); }

    QTemporaryDir runtime;
    SingleInstance instance{runtime.filePath(QStringLiteral("voxmere.sock"))};
    QStringList events;
    int pastes = 0;
    ControlHotkeySource source;
    CompositeHotkeySource hotkey;
    ControlCommands commands{source,
                             {{},
                              [this] {
                                  ++pastes;
                                  return QByteArray();
                              },
                              {},
                              {}}};
};

TEST_F(ControlChannelTest, TheProgramsCommandsReachTheRunningInstance)
{
    struct Row {
        const char* flag;
        QByteArray out;
        QStringList eventsAfter;
    };
    const QString P = QStringLiteral("pressed");
    const QString R = QStringLiteral("released");
    const Row rows[] = {
        {"--status", "idle\n", {}},     {"--toggle", "", {P, R}},           {"--press", "", {P, R, P}},
        {"--press", "", {P, R, P}},     {"--release", "", {P, R, P, R}},    {"--release", "", {P, R, P, R}},
        {"--cancel", "", {P, R, P, R}}, {"--paste-last", "", {P, R, P, R}},
    };
    for (const Row& row : rows) {
        const ProgramRun run =
            runServing(voxmereProgram(), {QString::fromLatin1(row.flag)}, commandEnvironment(runtime.path()));
        EXPECT_EQ(run.exitCode, 0) << row.flag << " " << run.err.toStdString();
        EXPECT_EQ(run.out, row.out) << row.flag;
        EXPECT_TRUE(run.err.isEmpty()) << row.flag << " " << run.err.toStdString();
        QCoreApplication::processEvents();
        EXPECT_EQ(events, row.eventsAfter) << row.flag;
    }
    EXPECT_EQ(pastes, 1);

    commands.setState(DictationState::LatchedRecording);
    EXPECT_EQ(runServing(voxmereProgram(), {QStringLiteral("--status")}, commandEnvironment(runtime.path())).out,
              QByteArrayLiteral("recording\n"));
}

TEST_F(ControlChannelTest, ARefusalIsReportedInChineseWithAFailingExit)
{
    instance.setCommandHandler({}); // still starting up
    const ProgramRun starting =
        runServing(voxmereProgram(), {QStringLiteral("--toggle")}, commandEnvironment(runtime.path()));
    EXPECT_EQ(starting.exitCode, 2);
    EXPECT_EQ(starting.err, QStringLiteral("声笺输入法拒绝了这个命令：程序仍在启动，请稍后再试。\n"));

    ControlCommands bare(source, {});
    instance.setCommandHandler([&bare](ControlCommand command) { return bare.answer(command); });
    const ProgramRun paste =
        runServing(voxmereProgram(), {QStringLiteral("--paste-last")}, commandEnvironment(runtime.path()));
    EXPECT_EQ(paste.exitCode, 2);
    EXPECT_EQ(paste.err, QStringLiteral("声笺输入法拒绝了这个命令：这个命令在当前版本中不可用。\n"));

    const ProgramRun two = runServing(voxmereProgram(), {QStringLiteral("--press"), QStringLiteral("--release")},
                                      commandEnvironment(runtime.path()));
    EXPECT_EQ(two.exitCode, 2);
    EXPECT_EQ(two.err, QStringLiteral("一次只能给出一个控制命令。\n"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(events.isEmpty());
}

// What the running program refuses reaches the command's user as a reason and a failing exit,
// so a desktop shortcut or a script can tell "done" from "nothing happened".
TEST_F(ControlChannelTest, ARefusedStartOrPasteFailsWithTheReason)
{
    ControlCommands refusing(source, {{},
                                      [] { return QByteArrayLiteral("nothing-to-paste"); },
                                      [] { return QByteArrayLiteral("not-configured"); },
                                      {}});
    instance.setCommandHandler([&refusing](ControlCommand command) { return refusing.answer(command); });
    struct Row {
        const char* flag;
        const char* err;
    };
    const Row rows[] = {
        {"--toggle", "声笺输入法拒绝了这个命令：尚未填写豆包 API Key：请在声笺输入法的设置中填写并保存。\n"},
        {"--press", "声笺输入法拒绝了这个命令：尚未填写豆包 API Key：请在声笺输入法的设置中填写并保存。\n"},
        {"--paste-last", "声笺输入法拒绝了这个命令：没有可再次粘贴的文字。\n"},
    };
    for (const Row& row : rows) {
        const ProgramRun run =
            runServing(voxmereProgram(), {QString::fromLatin1(row.flag)}, commandEnvironment(runtime.path()));
        EXPECT_EQ(run.exitCode, 2) << row.flag;
        EXPECT_EQ(run.err, QString::fromUtf8(row.err)) << row.flag;
        EXPECT_TRUE(run.out.isEmpty()) << row.flag;
    }
    QCoreApplication::processEvents();
    EXPECT_TRUE(events.isEmpty()) << "a refused start never reaches the hotkey";
}

// A paste again whose outcome comes after the request was read is answered with that outcome.
TEST_F(ControlChannelTest, AnAnswerThatComesLaterReachesTheCommand)
{
    instance.setDeferredCommandHandler([this](ControlCommand command, SingleInstance::AnswerLine reply) {
        QTimer::singleShot(50, &instance, [command, reply] {
            reply(command == ControlCommand::PasteLast ? ControlProtocol::errorAnswer("not-delivered")
                                                       : ControlProtocol::okAnswer());
        });
    });
    const ProgramRun paste =
        runServing(voxmereProgram(), {QStringLiteral("--paste-last")}, commandEnvironment(runtime.path()));
    EXPECT_EQ(paste.exitCode, 2);
    EXPECT_EQ(paste.err, QStringLiteral("声笺输入法拒绝了这个命令：上一条文字未能粘贴，原因见声笺输入法的提示。\n"));
}

TEST_F(ControlChannelTest, BadRequestsGetAnErrorAndNeverStopThePrimary)
{
    QSignalSpy activations(&instance, &SingleInstance::activationRequested);
    struct Row {
        const char* name;
        QByteArray request;
        QByteArray answer;
    };
    const Row rows[] = {
        {"unknown word", "bogus\n", "error unknown-command\n"},
        {"carriage return", "status\r\n", "error unknown-command\n"},
        {"binary", QByteArray("\x00\xff\xfe\x1b[2J\n", 8), "error unknown-command\n"},
        {"empty line", "\n", "error unknown-command\n"},
        {"just over the limit", QByteArray(ControlProtocol::maxRequestBytes, 'x'), "error too-long\n"},
        {"a megabyte without a line break", QByteArray(1 << 20, 'x'), "error too-long\n"},
        {"long line that ends", QByteArray(200, 'x') + '\n', "error too-long\n"},
        // Nothing after the first line is read.
        {"two requests", "status\ntoggle\n", "ok idle\n"},
        // The deadline cuts off a peer that never finishes its line; no command is guessed.
        {"unfinished line", "toggle", ""},
        {"silence", "", ""},
        // What an older Voxmere sends when started a second time.
        {"activation", "activate\n", "ok\n"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(rawExchange(socketPath(), row.request), row.answer) << row.name;
        // Still serving.
        EXPECT_EQ(rawExchange(socketPath(), "status\n"), QByteArrayLiteral("ok idle\n")) << "after " << row.name;
    }
    QCoreApplication::processEvents();
    EXPECT_TRUE(events.isEmpty()) << events.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(activations.count(), 1);
}

TEST_F(ControlChannelTest, AFloodOfSilentPeersIsCutOffAndServiceGoesOn)
{
    auto flood = std::async(std::launch::async, [path = socketPath()] {
        std::vector<std::unique_ptr<QLocalSocket>> peers;
        for (int i = 0; i < SingleInstance::maxPeers * 3; ++i) {
            peers.push_back(std::make_unique<QLocalSocket>());
            peers.back()->connectToServer(path);
            peers.back()->waitForConnected(1000);
        }
        int closed = 0;
        for (auto& peer : peers) {
            if (peer->state() == QLocalSocket::ConnectedState) {
                peer->waitForDisconnected(5000);
            }
            closed += peer->state() == QLocalSocket::UnconnectedState ? 1 : 0;
        }
        return closed;
    });
    while (flood.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(flood.get(), SingleInstance::maxPeers * 3) << "every silent peer is dropped";
    EXPECT_EQ(rawExchange(socketPath(), "status\n"), QByteArrayLiteral("ok idle\n"));
}

TEST_F(ControlChannelTest, APeerOfAnotherUserIsRefused)
{
    if (::getuid() != 0) {
        GTEST_SKIP() << "needs root to run a client as another user (nobody)";
    }
    if (!QFile::exists(QStringLiteral("/usr/bin/setpriv")) || !QFile::exists(QStringLiteral("/usr/bin/python3"))) {
        GTEST_SKIP() << "needs setpriv and python3 to run a client as nobody";
    }
    // Open the way on purpose, so that only the peer check stands between nobody and us.
    ASSERT_EQ(::chmod(QFile::encodeName(runtime.path()).constData(), 0711), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(socketPath()).constData(), 0777), 0);

    const QStringList asNobody{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                               QStringLiteral("--clear-groups")};
    const QString client = QStringLiteral("import socket, sys\n"
                                          "s = socket.socket(socket.AF_UNIX)\n"
                                          "s.connect(sys.argv[1])\n"
                                          "s.sendall(b'toggle\\n')\n"
                                          "sys.stdout.write(s.recv(256).decode())\n");
    const ProgramRun raw = runServing(
        QStringLiteral("/usr/bin/setpriv"),
        asNobody + QStringList{QStringLiteral("/usr/bin/python3"), QStringLiteral("-c"), client, socketPath()},
        QProcessEnvironment::systemEnvironment());
    EXPECT_EQ(raw.exitCode, 0) << raw.err.toStdString();
    EXPECT_EQ(raw.out, QByteArrayLiteral("error forbidden\n"));

    // The program itself, run by nobody, does not trust a listener that is not nobody's either.
    const ProgramRun program = runServing(QStringLiteral("/usr/bin/setpriv"),
                                          asNobody + QStringList{voxmereProgram(), QStringLiteral("--toggle")},
                                          commandEnvironment(runtime.path()));
    EXPECT_NE(program.exitCode, 0);
    EXPECT_TRUE(program.out.isEmpty());

    QCoreApplication::processEvents();
    EXPECT_TRUE(events.isEmpty());
    EXPECT_EQ(rawExchange(socketPath(), "status\n"), QByteArrayLiteral("ok idle\n")) << "this user still gets in";
}

TEST(ControlCommandWithoutInstance, SaysSoFailsAndStartsNothing)
{
    for (const bool staleSocket : {false, true}) {
        QTemporaryDir runtime;
        if (staleSocket) {
            QFile stale(runtime.filePath(QStringLiteral("voxmere.sock"))); // left by a crash; nobody listens
            ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
        }
        const QStringList before = QDir(runtime.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        for (const char* flag : {"--toggle", "--press", "--release", "--cancel", "--status", "--paste-last"}) {
            QProcess process;
            process.setProcessEnvironment(commandEnvironment(runtime.path()));
            process.start(voxmereProgram(), {QString::fromLatin1(flag)});
            ASSERT_TRUE(process.waitForFinished(20000)) << flag;
            EXPECT_EQ(process.exitCode(), 1) << flag;
            EXPECT_EQ(QString::fromUtf8(process.readAllStandardError()),
                      QStringLiteral("声笺输入法没有在运行，命令未送达。\n"))
                << flag;
            EXPECT_TRUE(process.readAllStandardOutput().isEmpty()) << flag;
            EXPECT_EQ(QDir(runtime.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before)
                << flag << ": no socket, no lock, nothing of a new instance";
        }
    }
}

} // namespace
