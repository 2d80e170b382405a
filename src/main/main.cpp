#include "main/Application.h"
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

    // In a Wayland session our windows run through XWayland (see DesktopSession).
    PreferredQtPlatform platform;
    QApplication app(argc, argv);
    platform.restore();
    QApplication::setApplicationName(QStringLiteral("voxmere"));
    QApplication::setApplicationDisplayName(QStringLiteral("声笺输入法"));
    QApplication::setDesktopFileName(QStringLiteral("local.tarvek.Voxmere"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/AppLogo.png")));
    // Closing the main window leaves the program running in the tray.
    QApplication::setQuitOnLastWindowClosed(false);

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
    Application application;
    QObject::connect(&instance, &SingleInstance::activationRequested, &application, &Application::showMainWindow);
    QObject::connect(&quitSignals, &QuitSignals::quitRequested, &application, &Application::quit);
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &application, &Application::shutdown);
    QTimer::singleShot(0, &application, [&application] {
        application.start();
        application.showMainWindow();
    });
    return QApplication::exec();
}
