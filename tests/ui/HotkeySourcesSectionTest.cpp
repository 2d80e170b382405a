#include "ui/HotkeySourcesSection.h"

#include "UiTestSupport.h"
#include "config/AppConfig.h"
#include "ui/SettingsView.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

using Session = HotkeySources::Session;

struct SourcesCase {
    const char* name;
    HotkeySources sources;
    QString session;
    QString list;
    bool advice; // what to bind in the desktop's shortcut settings is shown
    QString logLine;
};

class HotkeySourcesSectionTest : public ::testing::TestWithParam<SourcesCase> {};

TEST_P(HotkeySourcesSectionTest, NamesTheSessionAndSourcesAndAdvisesOnlyWhereNoGlobalSourceWorks)
{
    const SourcesCase& c = GetParam();
    int helpOpened = 0;
    HotkeySourcesSection section([&helpOpened] { ++helpOpened; });
    section.showSources(c.sources);

    EXPECT_EQ(section.findChild<QLabel*>(QStringLiteral("hotkeySession"))->text(), c.session);
    EXPECT_EQ(section.findChild<QLabel*>(QStringLiteral("hotkeySourceList"))->text(), c.list);
    auto* advice = section.findChild<QLabel*>(QStringLiteral("hotkeyBindingAdvice"));
    auto* help = section.findChild<QPushButton*>(QStringLiteral("controlCommandsHelp"));
    EXPECT_EQ(advice->isVisibleTo(&section), c.advice);
    EXPECT_EQ(help->isVisibleTo(&section), c.advice);
    EXPECT_EQ(c.sources.logLine(), c.logLine);
    // Said only where the desktop registered the shortcut without a key.
    EXPECT_EQ(section.findChild<QLabel*>(QStringLiteral("portalKeyTaken"))->isVisibleTo(&section),
              c.sources.portalKeyTaken);
    if (c.advice) {
        EXPECT_TRUE(advice->text().contains(QStringLiteral("voxmere --toggle")));
        EXPECT_TRUE(advice->text().contains(QStringLiteral("voxmere --press")));
        EXPECT_TRUE(advice->text().contains(QStringLiteral("voxmere --release")));
        help->click();
        EXPECT_EQ(helpOpened, 1);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sessions, HotkeySourcesSectionTest,
    ::testing::Values(
        SourcesCase{
            "X11Grab",
            {Session::X11, {}, true, false, true, false},
            QStringLiteral("桌面会话：X11"),
            QStringLiteral("可用的快捷键来源：键盘抓取（X11）、控制命令"),
            false,
            QStringLiteral("hotkey sources session=x11 compositor=- active=x11-grab,control-commands global=true")},
        // The grab through XWayland sees keys only over X windows: not a global hotkey.
        SourcesCase{
            "SwayWithXWaylandOnly",
            {Session::Wayland, QStringLiteral("sway"), true, false, true, false},
            QStringLiteral("桌面会话：Wayland（sway）"),
            QStringLiteral("可用的快捷键来源：键盘抓取（仅 XWayland 窗口）、控制命令"),
            true,
            QStringLiteral("hotkey sources session=wayland compositor=sway active=xwayland-grab,control-commands "
                           "global=false")},
        SourcesCase{"SwayWithKeyboardDevices",
                    {Session::Wayland, QStringLiteral("sway"), true, true, true, false},
                    QStringLiteral("桌面会话：Wayland（sway）"),
                    QStringLiteral("可用的快捷键来源：键盘抓取（仅 XWayland 窗口）、键盘设备（input 组）、控制命令"),
                    false,
                    QStringLiteral("hotkey sources session=wayland compositor=sway "
                                   "active=xwayland-grab,evdev,control-commands global=true")},
        SourcesCase{
            "WaylandWithPortal",
            {Session::Wayland, {}, false, false, true, true},
            QStringLiteral("桌面会话：Wayland"),
            QStringLiteral("可用的快捷键来源：桌面全局快捷键门户、控制命令"),
            false,
            QStringLiteral("hotkey sources session=wayland compositor=- active=control-commands,portal global=true")},
        // KDE names the key it bound.
        SourcesCase{
            "KdeWithTheBoundKey",
            {Session::Wayland, QStringLiteral("KDE"), false, false, true, true, QStringLiteral("Meta+Shift+Space")},
            QStringLiteral("桌面会话：Wayland（KDE）"),
            QStringLiteral("可用的快捷键来源：桌面全局快捷键门户（Meta+Shift+Space）、控制命令"),
            false,
            QStringLiteral("hotkey sources session=wayland compositor=KDE active=control-commands,portal global=true")},
        // Registered, but another shortcut holds the key: nothing global works, and the page says why.
        SourcesCase{
            "KdeShortcutWithoutItsKey",
            {Session::Wayland, QStringLiteral("KDE"), false, false, true, false, {}, true},
            QStringLiteral("桌面会话：Wayland（KDE）"),
            QStringLiteral("可用的快捷键来源：控制命令"),
            true,
            QStringLiteral("hotkey sources session=wayland compositor=KDE active=control-commands global=false")},
        SourcesCase{
            "WaylandWithoutXWayland",
            {Session::Wayland, QStringLiteral("KDE"), false, false, true, false},
            QStringLiteral("桌面会话：Wayland（KDE）"),
            QStringLiteral("可用的快捷键来源：控制命令"),
            true,
            QStringLiteral("hotkey sources session=wayland compositor=KDE active=control-commands global=false")},
        SourcesCase{"UnknownSessionWithNothing",
                    {Session::Unknown, {}, false, false, false, false},
                    QStringLiteral("桌面会话：未知"),
                    QStringLiteral("可用的快捷键来源：无"),
                    false,
                    QStringLiteral("hotkey sources session=unknown compositor=- active=- global=false")}),
    [](const ::testing::TestParamInfo<SourcesCase>& param) { return std::string(param.param.name); });

// What the page makes of the portal's entry in the hotkey's report: only a bound shortcut with a
// key of its own counts, and the key the desktop named goes with it.
TEST(HotkeySourcesFromReportTest, ThePortalCountsOnlyOnceBoundToAKeyNoOtherShortcutHolds)
{
    using Status = HotkeySource::Status;
    struct Row {
        const char* name;
        Status status;
        HotkeyBinding binding;
        bool portal;
        QString trigger;
        bool keyTaken;
    };
    const QString key = QStringLiteral("Meta+Shift+Space");
    const Row rows[] = {
        {"pending", Status::Pending, {}, false, {}, false},
        {"boundWithItsKey", Status::Listening, {key, false}, true, key, false},
        {"boundWithoutSayingWhichKey", Status::Listening, {}, true, {}, false},
        {"boundButTheKeyIsTaken", Status::Listening, {key, true}, false, key, true},
        {"refused", Status::Unavailable, {key, true}, false, {}, false},
    };
    for (const Row& row : rows) {
        HotkeyStartReport report;
        report.entries = {{HotkeySourceKind::Keyboard, Status::Listening, {true, false}, {}},
                          {HotkeySourceKind::ControlCommands, Status::Listening, {}, {}},
                          {HotkeySourceKind::GlobalShortcutsPortal, row.status, {}, row.binding}};
        const HotkeySources sources = HotkeySources::fromReport(report);
        EXPECT_EQ(sources.portal, row.portal) << row.name;
        EXPECT_EQ(sources.portalTrigger, row.trigger) << row.name;
        EXPECT_EQ(sources.portalKeyTaken, row.keyTaken) << row.name;
        EXPECT_TRUE(sources.keyboardGrab) << row.name;
        EXPECT_TRUE(sources.controlCommands) << row.name;
    }
}

// On the settings page the section reads the sources each time the page is shown and after a
// save, which starts the hotkey listener again.
TEST(HotkeySourcesOnSettingsPageTest, ReadAgainWhenShownAndAfterSaving)
{
    TemporarySettings file;
    RecordingSecretStore secrets;
    FakePermissionsProbe permissions;
    AppConfig config(file.settings(), secrets);
    HotkeySources current{Session::Wayland, QStringLiteral("sway"), true, false, true, false};
    int reads = 0;
    SettingsActions actions;
    actions.onSave = [&current] {
        current.keyboardDevices = true;
        return true;
    };
    actions.hotkeySources = [&current, &reads] {
        ++reads;
        return current;
    };
    SettingsView view(config, permissions, actions);
    HotkeySourcesSection* section = view.hotkeySourcesSection();
    ASSERT_NE(section, nullptr);
    auto* advice = section->findChild<QLabel*>(QStringLiteral("hotkeyBindingAdvice"));

    view.show();
    EXPECT_EQ(reads, 1);
    EXPECT_TRUE(advice->isVisibleTo(&view));

    for (QPushButton* button : view.findChildren<QPushButton*>()) {
        if (button->text() == QStringLiteral("保存")) {
            button->click();
        }
    }
    EXPECT_EQ(reads, 2);
    EXPECT_FALSE(advice->isVisibleTo(&view));
    EXPECT_EQ(section->findChild<QLabel*>(QStringLiteral("hotkeySourceList"))->text(),
              QStringLiteral("可用的快捷键来源：键盘抓取（仅 XWayland 窗口）、键盘设备（input 组）、控制命令"));

    SettingsView without(config, permissions, SettingsActions{});
    EXPECT_EQ(without.hotkeySourcesSection(), nullptr);
}

} // namespace
