#include "ui/TrayIcon.h"

#include <QAction>
#include <QStringList>
#include <gtest/gtest.h>

namespace {

TEST(TrayMenu, PasteLastSitsUnderOpenMainWindowAndCallsItsAction)
{
    QStringList called;
    const auto record = [&called](const char* name) { return [&called, name] { called << QString::fromUtf8(name); }; };
    TrayIcon tray(TrayIcon::Actions{record("main"), record("history"), record("vocabulary"), record("settings"),
                                    record("permissions"), record("quit"), record("pasteLast")});

    QStringList titles;
    QAction* pasteLast = nullptr;
    for (QAction* action : tray.menu()->actions()) {
        titles << action->text();
        if (action->text() == QStringLiteral("再次粘贴上一条")) {
            pasteLast = action;
        }
    }
    ASSERT_NE(pasteLast, nullptr) << titles.join(u'|').toStdString();
    EXPECT_EQ(titles.indexOf(QStringLiteral("再次粘贴上一条")), titles.indexOf(QStringLiteral("打开主界面…")) + 1);

    pasteLast->trigger();
    EXPECT_EQ(called, QStringList{QStringLiteral("pasteLast")});
}

} // namespace
