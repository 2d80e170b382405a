// The whole composition root in the headless desktop: 退出 must end the event loop whatever the
// windows have been through.
#include "config/SettingsFile.h"
#include "desktop/XdgAutostart.h"
#include "main/Application.h"
#include "support/TestEnvironment.h"
#include "ui/HistoryView.h"
#include "ui/MainAppView.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QMenu>
#include <QTest>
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

// From the settings page of the real program: the checkbox writes the session's autostart entry
// (a quiet start of this very program) and takes it away again.
TEST(ApplicationDesktop, TheLaunchAtLoginBoxWritesAndRemovesTheSessionsEntry)
{
    VOXMERE_REQUIRE_DESKTOP();
    Application application;
    application.start(AppLifecycle::StartMode::Background);
    // The tray comes a turn of the event loop after the hotkey.
    QAction* settings = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (settings = trayAction(QStringLiteral("设置…"))) != nullptr; }, 2000));
    settings->trigger();
    QWidget* window = mainWindow();
    ASSERT_NE(window, nullptr);
    QCheckBox* box = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (QCheckBox* candidate : window->findChildren<QCheckBox*>()) {
                if (candidate->text() == QStringLiteral("登录时自动启动") && candidate->isVisible()) {
                    box = candidate;
                }
            }
            return box != nullptr;
        },
        5000));

    const QString entry = XdgAutostart::defaultConfigHome() + QStringLiteral("/autostart/local.tarvek.Voxmere.desktop");
    QFile::remove(entry);
    window->hide();
    window->show(); // the page reads the entry again when shown
    ASSERT_TRUE(QTest::qWaitFor([&] { return !box->isChecked(); }, 2000));

    box->click();
    QFile written(entry);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_TRUE(written.readAll().split('\n').contains(
        (QStringLiteral("Exec=") + QCoreApplication::applicationFilePath() + QStringLiteral(" --background"))
            .toUtf8()));
    EXPECT_TRUE(box->isChecked());

    box->click();
    EXPECT_FALSE(QFile::exists(entry));
    EXPECT_FALSE(box->isChecked());

    // Closing the window says once, through the tray, that the program keeps running.
    window->close();
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(
        SettingsFile::open(SettingsFile::defaultPath())->value(QStringLiteral("closeToTrayHintShown")).toBool());
}

// The program waiting in the tray holds none of the main window's widgets: not before it was
// first opened, and not some time after it was closed. Opening it again makes a working one.
TEST(ApplicationDesktop, TheMainWindowsWidgetsAreGoneAfterItWasClosed)
{
    VOXMERE_REQUIRE_DESKTOP();
    using namespace std::chrono_literals;
    const auto windowWidgets = [] {
        int count = 0;
        for (QWidget* widget : QApplication::allWidgets()) {
            count += qobject_cast<MainAppView*>(widget) != nullptr || qobject_cast<HistoryView*>(widget) != nullptr ||
                     widget->windowTitle() == QStringLiteral("声笺输入法");
        }
        return count;
    };
    Application application;
    application.setMainWindowReleaseDelay(50ms);
    application.start(AppLifecycle::StartMode::Background);
    QTest::qWait(100);
    // A quiet start may open the window itself when there is something to do first; either way
    // the window's widgets exist only while it does.
    if (QWidget* opened = mainWindow()) {
        opened->close();
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return windowWidgets() == 0; }, 5000)) << windowWidgets() << " left";

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        QAction* history = trayAction(QStringLiteral("输入历史…"));
        ASSERT_NE(history, nullptr);
        history->trigger();
        QWidget* window = mainWindow();
        ASSERT_NE(window, nullptr);
        ASSERT_NE(window->findChild<HistoryView*>(), nullptr);
        window->close();
        EXPECT_TRUE(QTest::qWaitFor([&] { return windowWidgets() == 0; }, 5000)) << windowWidgets() << " left";
    }
}

} // namespace
