#include "main/Application.h"
#include "main/SelfTest.h"
#include "main/SingleInstance.h"

#include <QApplication>
#include <QCoreApplication>
#include <QIcon>
#include <QTimer>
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

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("voxmere"));
    QApplication::setApplicationDisplayName(QStringLiteral("声笺输入法"));
    QApplication::setDesktopFileName(QStringLiteral("local.tarvek.Voxmere"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/AppLogo.png")));
    // Closing the main window leaves the program running in the tray.
    QApplication::setQuitOnLastWindowClosed(false);

    SingleInstance instance;
    if (instance.claim() == SingleInstance::Role::Secondary) {
        return 0; // the running Voxmere shows its window instead
    }

    Application application;
    QObject::connect(&instance, &SingleInstance::activationRequested, &application, &Application::showMainWindow);
    QTimer::singleShot(0, &application, [&application] {
        application.start();
        application.showMainWindow();
    });
    return QApplication::exec();
}
