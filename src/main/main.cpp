#include "main/Application.h"
#include "main/CommandLine.h"
#include "main/ConnectionTestCommand.h"
#include "main/HeldBack.h"
#include "main/QuietStart.h"
#include "main/QuitSignals.h"
#include "main/SelfTest.h"
#include "main/SingleInstance.h"
#include "wayland/DesktopSession.h"

#include <QApplication>
#include <QCoreApplication>
#include <QIcon>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <optional>

namespace {

// `voxmere --toggle` and its siblings: hand the command to the running Voxmere and report. Never
// starts an instance of its own.
int runControlCommand(ControlCommand command)
{
    const SingleInstance::Reply reply = SingleInstance::send(SingleInstance::defaultSocketPath(), command);
    switch (reply.kind) {
    case SingleInstance::Reply::Kind::NotRunning:
        std::fprintf(stderr, "%s\n", QStringLiteral("声笺输入法没有在运行，命令未送达。").toUtf8().constData());
        return 1;
    case SingleInstance::Reply::Kind::NoAnswer:
        std::fprintf(stderr, "%s\n", QStringLiteral("声笺输入法没有回应这个命令。").toUtf8().constData());
        return 2;
    case SingleInstance::Reply::Kind::Answered:
        break;
    }
    if (!reply.answer.ok) {
        std::fprintf(stderr, "%s\n",
                     (QStringLiteral("声笺输入法拒绝了这个命令：") + CommandLine::refusalText(reply.answer.detail))
                         .toUtf8()
                         .constData());
        return 2;
    }
    if (command == ControlCommand::Status) {
        std::printf("%s\n", reply.answer.detail.constData());
    }
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    // Any argument, the program path included, that is exactly "--self-test" selects the self-test,
    // which never needs a display.
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--self-test") == 0) {
            QCoreApplication app(argc, argv);
            return SelfTest::run();
        }
    }

    // Usage and version are printed by any start, with or without a display.
    if (CommandLine::helpRequested(argc, argv)) {
        std::fputs(CommandLine::usageText().toUtf8().constData(), stdout);
        return 0;
    }
    if (CommandLine::versionRequested(argc, argv)) {
        std::fputs(CommandLine::versionText().toUtf8().constData(), stdout);
        return 0;
    }

    // 测试连接 needs neither a display nor the running Voxmere.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--test-connection") == 0) {
            QCoreApplication app(argc, argv);
            return ConnectionTestCommand::run();
        }
    }

    // A control command (--toggle, --press, --release, --cancel, --status, --paste-last) never
    // needs a display; other arguments are ignored as before.
    std::optional<ControlCommand> command;
    for (int i = 1; i < argc; ++i) {
        const std::optional<ControlCommand> given = ControlProtocol::fromFlag(QString::fromLocal8Bit(argv[i]));
        if (given && command && *given != *command) {
            std::fprintf(stderr, "%s\n", QStringLiteral("一次只能给出一个控制命令。").toUtf8().constData());
            return 2;
        }
        if (given) {
            command = given;
        }
    }
    if (command) {
        QCoreApplication app(argc, argv);
        return runControlCommand(*command);
    }

    // The one look at the session; in a Wayland session our windows run through XWayland.
    const DesktopSession session = DesktopSession::current();
    // Without any display Qt would abort with its own plugin message; say what is missing instead.
    // A Wayland session without WAYLAND_DISPLAY still has Qt's default socket, and a platform chosen
    // by hand (QT_QPA_PLATFORM) is left to Qt.
    if (!session.hasX11Display() && session.waylandDisplay.isEmpty() && !session.isWayland() &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        std::fprintf(
            stderr, "%s\n",
            QStringLiteral("没有找到图形桌面（DISPLAY 和 WAYLAND_DISPLAY 都没有设置）。请在桌面会话里启动声笺输入法。")
                .toUtf8()
                .constData());
        return 1;
    }
    PreferredQtPlatform platform(session);
    QApplication app(argc, argv);
    platform.restore();
    QApplication::setApplicationName(QStringLiteral("voxmere"));
    QApplication::setApplicationDisplayName(QStringLiteral("声笺输入法"));
    QApplication::setDesktopFileName(QStringLiteral("local.tarvek.Voxmere"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/AppLogo.png")));
    // Closing the main window leaves the program running in the tray.
    QApplication::setQuitOnLastWindowClosed(false);

    const bool background = QuietStart::requested(argc, argv);
    // A quiet start finds Voxmere already running (started by hand before the login autostart
    // got to it): nothing to do, and no window to pop up.
    if (background && QuietStart::instanceRunning(SingleInstance::defaultSocketPath())) {
        return 0;
    }

    SingleInstance instance;
    switch (instance.claim()) {
    case SingleInstance::Role::Secondary:
        return 0; // the running Voxmere shows its window instead
    case SingleInstance::Role::Failed:
        // Never a second hotkey monitor beside one we could not rule out.
        std::fprintf(stderr, "%s\n", instance.failureMessage().toUtf8().constData());
        return 1;
    case SingleInstance::Role::Primary:
        break;
    }

    QuitSignals quitSignals;
    Application application(session, nullptr, HeldBack::fromArguments(argc, argv));
    QObject::connect(&instance, &SingleInstance::activationRequested, &application, &Application::showMainWindow);
    instance.setDeferredCommandHandler([&application](ControlCommand given, SingleInstance::AnswerLine reply) {
        application.controlAnswer(given, std::move(reply));
    });
    QObject::connect(&quitSignals, &QuitSignals::quitRequested, &application, &Application::quit);
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &application, &Application::shutdown);
    QTimer::singleShot(0, &application, [&application, background] {
        // The start shows the main window itself, once: by hand always, quietly only when the user
        // has something to do.
        application.start(background ? AppLifecycle::StartMode::Background : AppLifecycle::StartMode::Interactive);
    });
    return QApplication::exec();
}
