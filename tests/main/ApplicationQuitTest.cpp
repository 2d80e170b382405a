// The whole composition root in the headless desktop: 退出 must end the event loop whatever the
// windows have been through.
#include "main/Application.h"
#include "support/TestEnvironment.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

QAction* trayAction(const QString& text)
{
    for (QWidget* widget : QApplication::allWidgets()) {
        if (auto* menu = qobject_cast<QMenu*>(widget)) {
            for (QAction* action : menu->actions()) {
                if (action->text() == text) {
                    return action;
                }
            }
        }
    }
    return nullptr;
}

QWidget* mainWindow()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->windowTitle() == QStringLiteral("声笺输入法") && widget->isVisible()) {
            return widget;
        }
    }
    return nullptr;
}

TEST(ApplicationQuit, QuitFromTheTrayEndsTheLoopAfterTheWindowWasClosedAndReopened)
{
    VOXMERE_REQUIRE_DESKTOP();
    Application application;
    application.start();
    application.showMainWindow();

    bool windowSeen = false;
    bool reopened = false;
    bool quitTriggered = false;
    // The sequence a new user tried: close the window with its title-bar button, open it again from
    // the tray, choose 退出.
    QTimer::singleShot(300, [&] {
        QWidget* window = mainWindow();
        windowSeen = window != nullptr;
        if (window != nullptr) {
            window->close(); // hides; the program stays in the tray
        }
        QTimer::singleShot(100, [&] {
            if (QAction* open = trayAction(QStringLiteral("打开主界面…"))) {
                open->trigger();
            } else {
                application.showMainWindow();
            }
            reopened = mainWindow() != nullptr;
            QTimer::singleShot(100, [&] {
                if (QAction* quit = trayAction(QStringLiteral("退出"))) {
                    quitTriggered = true;
                    quit->trigger();
                }
            });
        });
    });
    // A safety net so a refusal to quit fails the test instead of hanging it.
    QTimer::singleShot(10000, [] { QCoreApplication::exit(2); });

    QElapsedTimer clock;
    clock.start();
    const int code = QApplication::exec();
    EXPECT_TRUE(windowSeen);
    EXPECT_TRUE(reopened);
    ASSERT_TRUE(quitTriggered) << "no 退出 entry in the tray menu";
    EXPECT_EQ(code, 0) << "退出 did not end the event loop";
    EXPECT_LT(clock.elapsed(), 5000);
}

} // namespace
