// Which clipboard, paste keys and focused-window services the program gets per session, and the
// typed capabilities it publishes for the settings page and the permission probe. Runs as a
// Qt GUI application inside scripts/headless-wayland.sh (the X11 and fallback services need one).

#include "main/DesktopBackends.h"

#include "app/CompositeHotkeySource.h"
#include "insert/FakePasteServices.h"
#include "support/fakes/RecordingDiagnosticLog.h"
#include "wayland/WaylandDesktop.h"

#include <gtest/gtest.h>

namespace {

// The program's own windows go through XWayland in a Wayland session, and this test's application
// does the same (Qt's Wayland platform also leaks at exit under KWin, which the leak check would
// take for ours).
const bool platformChosen = [] {
    const QByteArray platform = DesktopSession::preferredQtPlatform(QProcessEnvironment::systemEnvironment());
    return platform.isEmpty() || qputenv("QT_QPA_PLATFORM", platform);
}();

struct BackendCase {
    const char* name;
    const char* sessionType;
    bool reachableCompositor;
    QString expected;
    bool keysPostable; // whether a paste can be reported as posted at all
    DesktopCapabilities::PasteKeys keys;
    // What the desktop does with a RemoteDesktop session, as the keys are told when they are made.
    DesktopCapabilities::PasteKeysQuestion question = DesktopCapabilities::PasteKeysQuestion::Unknown;
    bool firstKeyLost = false;

    friend void PrintTo(const BackendCase& c, std::ostream* os) { *os << c.name; }
};

class InsertionBackendChoice : public ::testing::TestWithParam<BackendCase> {};

TEST_P(InsertionBackendChoice, PerSession)
{
    if (!WaylandDesktop::isAvailable()) {
        GTEST_SKIP() << "needs scripts/headless-wayland.sh";
    }
    const BackendCase& c = GetParam();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_SESSION_TYPE"), QString::fromLatin1(c.sessionType));
    if (!c.reachableCompositor) {
        environment.insert(QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("wayland-no-such-compositor"));
    }
    const DesktopSession session = DesktopSession::detect(environment);
    RecordingDiagnosticLog log;
    // The GlobalShortcuts portal is left out: these rows are about insertion. The keys made
    // elsewhere stand for the RemoteDesktop portal's keyboard.
    std::optional<DesktopCapabilities> portalKeysMadeFor;
    DesktopBackends backends(
        session, log, DesktopBackends::Hotkeys{false},
        [&portalKeysMadeFor](const DesktopCapabilities& desktop) -> std::unique_ptr<KeystrokePoster> {
            portalKeysMadeFor = desktop;
            return std::make_unique<FakeKeystrokes>();
        });

    EXPECT_EQ(backends.capabilities().insertionLogLine(), c.expected);
    EXPECT_EQ(backends.capabilities().pasteKeys, c.keys);
    EXPECT_EQ(portalKeysMadeFor.has_value(), c.keys == DesktopCapabilities::PasteKeys::RemoteDesktopPortal);
    EXPECT_EQ(backends.capabilities().pasteKeysQuestion, c.question);
    EXPECT_EQ(backends.capabilities().pasteKeysLoseFirstKey, c.firstKeyLost);
    if (portalKeysMadeFor) {
        EXPECT_EQ(portalKeysMadeFor->pasteKeysQuestion, c.question);
        EXPECT_EQ(portalKeysMadeFor->pasteKeysLoseFirstKey, c.firstKeyLost);
    }
    EXPECT_EQ(backends.capabilities().isWayland(), QByteArray(c.sessionType) == "wayland");
    EXPECT_FALSE(backends.hotkeys().report().find(HotkeySourceKind::GlobalShortcutsPortal));
    const QStringList lines = log.lines();
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.first(), QStringLiteral("desktop ") + session.describe());
    EXPECT_EQ(lines.last(), QStringLiteral("insertion ") + c.expected);
    if (!c.keysPostable) {
        EXPECT_TRUE(backends.keystrokes().canPost()); // the text still goes through the clipboard
        EXPECT_FALSE(backends.keystrokes().postPaste(false));
    }
}

// What the desktop the suite runs on offers: sway the wlroots protocols; KDE data-control but no
// virtual keyboard or window list; GNOME none of them. Where the compositor does not say which
// window is in front, the accessibility bus does. GNOME asks about every remote-desktop session and
// drops its first key.
BackendCase thisDesktop()
{
    switch (WaylandDesktop::desktop()) {
    case WaylandDesktop::Desktop::Kde:
        return {
            "WaylandOnKde", "wayland",
            true,           QStringLiteral("clipboard=data-control keys=remote-desktop-portal window=accessibility"),
            true,           DesktopCapabilities::PasteKeys::RemoteDesktopPortal};
    case WaylandDesktop::Desktop::Gnome:
        return {"WaylandOnGnome",
                "wayland",
                true,
                QStringLiteral("clipboard=qt keys=remote-desktop-portal window=accessibility"),
                true,
                DesktopCapabilities::PasteKeys::RemoteDesktopPortal,
                DesktopCapabilities::PasteKeysQuestion::GnomeEverySession,
                true};
    case WaylandDesktop::Desktop::Sway:
        break;
    }
    return {"WaylandOnSway",
            "wayland",
            true,
            QStringLiteral("clipboard=data-control keys=virtual-keyboard window=foreign-toplevel"),
            true,
            DesktopCapabilities::PasteKeys::VirtualKeyboard};
}

INSTANTIATE_TEST_SUITE_P(
    Sessions, InsertionBackendChoice,
    ::testing::Values(thisDesktop(),
                      // Never XTest in a Wayland session: it would report a paste into a native window as done.
                      BackendCase{"WaylandWithoutCompositor", "wayland", false,
                                  QStringLiteral("clipboard=qt keys=none window=unknown"), false,
                                  DesktopCapabilities::PasteKeys::None},
                      BackendCase{"X11", "x11", true, QStringLiteral("clipboard=qt keys=xtest window=x11"), true,
                                  DesktopCapabilities::PasteKeys::XTest}),
    [](const ::testing::TestParamInfo<BackendCase>& caseInfo) {
        // One name for the row of whichever desktop runs it.
        return std::string(caseInfo.param.name).rfind("WaylandOn", 0) == 0 ? std::string("WaylandOnThisDesktop")
                                                                           : std::string(caseInfo.param.name);
    });

// The GlobalShortcuts portal is one of the hotkey sources of a Wayland session only; an X11
// session never asks the portals, even when the caller would have them.
TEST(DesktopBackendHotkeys, ThePortalSourceExistsInAWaylandSessionOnly)
{
    if (!WaylandDesktop::isAvailable()) {
        GTEST_SKIP() << "needs scripts/headless-wayland.sh";
    }
    for (const char* type : {"x11", "wayland"}) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_SESSION_TYPE"), QString::fromLatin1(type));
        RecordingDiagnosticLog log;
        DesktopBackends backends(DesktopSession::detect(environment), log, DesktopBackends::Hotkeys{});
        const bool wayland = QByteArray(type) == "wayland";
        QList<HotkeySourceKind> kinds;
        for (const HotkeyStartReport::Entry& entry : backends.hotkeys().report().entries) {
            kinds.append(entry.kind);
        }
        QList<HotkeySourceKind> expected{HotkeySourceKind::Keyboard, HotkeySourceKind::ControlCommands};
        if (wayland) {
            expected.append(HotkeySourceKind::GlobalShortcutsPortal);
        }
        EXPECT_EQ(kinds, expected) << type;
        EXPECT_EQ(backends.capabilities().globalShortcutsPortal, wayland) << type;
    }
}

} // namespace
