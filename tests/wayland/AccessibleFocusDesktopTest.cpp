// The front window as the accessibility bus tells it, on the real desktops that need it (KDE and
// GNOME tell no client which window is in front): native GTK 4, Qt and terminal windows, the
// terminal found by its focused widget's role.

#include "accessibility/AccessibleActiveWindow.h"
#include "support/fakes/RecordingDiagnosticLog.h"
#include "wayland/DesktopPrograms.h"
#include "wayland/WaylandDesktop.h"

#include <QTest>
#include <gtest/gtest.h>

namespace {

constexpr int boundMs = 20000;

TEST(AccessibleFocusOnTheDesktop, FollowsTheFrontWindowAndFindsItsTerminal)
{
    if (!WaylandDesktop::isAvailable() || WaylandDesktop::desktop() == WaylandDesktop::Desktop::Sway) {
        GTEST_SKIP() << "needs scripts/headless-wayland.sh --desktop kde|gnome (sway names the window itself)";
    }
    RecordingDiagnosticLog log;
    AccessibleActiveWindow front(log);
    const auto frontIs = [&front](const QString& application, bool terminal) {
        return QTest::qWaitFor(
            [&] {
                const WindowIdentity window = front.activeWindow();
                return window.isKnown() && window.windowClass == application && window.focusInTerminal == terminal;
            },
            boundMs);
    };

    LineProcess gtk;
    ASSERT_TRUE(DesktopPrograms::startGtkTarget(gtk, QStringLiteral("voxmere-front-gtk"), boundMs));
    EXPECT_TRUE(frontIs(QStringLiteral("voxmere-front-gtk"), false)) << front.activeWindow().describe().toStdString();
    const quint64 gtkWindow = front.activeWindow().id;

    // Started after the tracker switched accessibility on, as Qt programs read it when they start.
    LineProcess qt;
    ASSERT_TRUE(DesktopPrograms::startQtTarget(qt, QStringLiteral("voxmere-front-qt"), true, boundMs));
    EXPECT_TRUE(frontIs(QStringLiteral("wayland-paste-target"), false))
        << front.activeWindow().describe().toStdString();
    EXPECT_NE(front.activeWindow().id, gtkWindow);

    {
        NativeTerminal terminal;
        ASSERT_TRUE(terminal.start(boundMs)) << terminal.standardError().toStdString();
        EXPECT_TRUE(frontIs(NativeTerminal::programName(), true)) << front.activeWindow().describe().toStdString();
    }
    // The terminal closed: whatever is in front now, it is not the terminal any more.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !front.activeWindow().focusInTerminal; }, boundMs))
        << front.activeWindow().describe().toStdString();

    ASSERT_TRUE(WaylandDesktop::activateWindow(QStringLiteral("voxmere-front-gtk")));
    EXPECT_TRUE(frontIs(QStringLiteral("voxmere-front-gtk"), false)) << front.activeWindow().describe().toStdString();
    EXPECT_EQ(front.activeWindow().id, gtkWindow);
}

} // namespace
