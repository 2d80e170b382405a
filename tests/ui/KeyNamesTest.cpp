#include "UiTestSupport.h"
#include "app/HotkeyChoice.h"
#include "history/HistoryStore.h"
#include "ui/HistoryView.h"
#include "ui/TrayIcon.h"

#include <QLabel>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Keys are named as a Linux keyboard labels them wherever the history page and the tray name one.
TEST(KeyNames, HistoryEmptyStateAndTrayToolTipNameLinuxKeys)
{
    QTemporaryDir dir;
    RecordingDiagnosticLog log;
    HistoryStore store(dir.filePath(QStringLiteral("history")), log);
    HistoryView view(store);
    ASSERT_TRUE(view.showsEmptyState());
    QStringList texts;
    for (QLabel* label : view.findChildren<QLabel*>()) {
        texts << label->text();
    }
    EXPECT_TRUE(texts.contains(QStringLiteral("下一次按一下右侧 Super/Win 键录音后，会自动保存在这里。")));

    TrayIcon tray(TrayIcon::Actions{});
    EXPECT_EQ(tray.trayIcon()->toolTip(), QStringLiteral("声笺输入法 — 按一下右侧 Super/Win 键开始/结束，Esc 取消"));
    tray.setHotkeyUsage(HotkeyChoices::usage(HotkeyChoice::ControlSpace));
    EXPECT_EQ(tray.trayIcon()->toolTip(), QStringLiteral("声笺输入法 — 按住 Ctrl + 空格说话，松开结束，Esc 取消"));
    tray.showRecording();
    tray.showIdle();
    texts << tray.trayIcon()->toolTip();
    for (QAction* action : tray.menu()->actions()) {
        texts << action->text();
    }

    for (const QString& text : texts) {
        for (const QString& mac : {QStringLiteral("⌘"), QStringLiteral("⌥"), QStringLiteral("⌃"), QStringLiteral("⇧"),
                                   QStringLiteral("Command"), QStringLiteral("Option")}) {
            EXPECT_FALSE(text.contains(mac)) << text.toStdString();
        }
    }
}

} // namespace
