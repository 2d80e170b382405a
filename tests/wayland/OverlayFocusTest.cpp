// The overlay card in a Wayland session: our windows run through XWayland, where the card is an
// override-redirect window the compositor neither tiles, places nor focuses.

#include "insert/TextInserter.h"
#include "support/InsertAnswer.h"
#include "support/LineProcess.h"
#include "support/fakes/RecordingDiagnosticLog.h"
#include "ui/OverlayController.h"
#include "wayland/WaylandActiveWindowClass.h"
#include "wayland/WaylandClipboardWriter.h"
#include "wayland/WaylandConnection.h"
#include "wayland/WaylandDesktop.h"
#include "wayland/WaylandKeystrokePoster.h"

#include <QJsonArray>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Every window the compositor manages, by app id or X class.
void collectWindows(const QJsonObject& node, QStringList& windows)
{
    if (node.value(QStringLiteral("type")).toString() == QLatin1String("con") ||
        node.value(QStringLiteral("type")).toString() == QLatin1String("floating_con")) {
        const QJsonValue appId = node.value(QStringLiteral("app_id"));
        windows << (appId.isString() ? appId.toString()
                                     : node.value(QStringLiteral("window_properties"))
                                           .toObject()
                                           .value(QStringLiteral("class"))
                                           .toString());
    }
    for (const QString& key : {QStringLiteral("nodes"), QStringLiteral("floating_nodes")}) {
        for (const QJsonValue& child : node.value(key).toArray()) {
            collectWindows(child.toObject(), windows);
        }
    }
}

TEST(WaylandOverlay, CardShowsTopCentreWhileTheTargetKeepsFocusUpToThePaste)
{
    if (!WaylandDesktop::isAvailable() || qEnvironmentVariableIsEmpty("DISPLAY")) {
        GTEST_SKIP() << "needs scripts/headless-wayland.sh with XWayland";
    }
    // Read back through sway's window tree; on KDE and GNOME the dictation tests watch the focus
    // of the window dictated into while the card is up.
    if (WaylandDesktop::desktop() != WaylandDesktop::Desktop::Sway) {
        GTEST_SKIP() << "placement and focus are read from sway's tree";
    }
    const QString targetId = QStringLiteral("voxmere-wayland-paste-target");
    QProcessEnvironment native = QProcessEnvironment::systemEnvironment();
    native.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    LineProcess target;
    ASSERT_TRUE(
        target.start(QStringLiteral(VOXMERE_WAYLAND_PASTE_TARGET), {QStringLiteral("--app-id"), targetId}, native));
    ASSERT_TRUE(QTest::qWaitFor([&] { return WaylandDesktop::focusedWindow() == targetId; }, 15000));

    // A paste first: the compositor then hands our virtual keyboard's keymap to XWayland, and an X
    // client started after it (our card) must still come up.
    WaylandConnection connection;
    ASSERT_TRUE(connection.open());
    WaylandClipboardWriter clipboard(connection);
    WaylandKeystrokePoster keys(connection);
    WaylandActiveWindowClass activeWindow(connection);
    RecordingDiagnosticLog log;
    TextInserter inserter(clipboard, keys, activeWindow, log, PasteDelays{std::chrono::milliseconds(0), {}});
    const QString first = QStringLiteral("先粘贴一段");
    EXPECT_EQ(insertAndWait(inserter, first, false), std::nullopt);
    ASSERT_EQ(
        target.waitForLine([&first](const QString& line) { return line == QStringLiteral("TEXT:") + first; }, 10000),
        QStringLiteral("TEXT:") + first);

    // Started as a desktop starts it: the session's variables, no Qt platform forced.
    QProcessEnvironment session = QProcessEnvironment::systemEnvironment();
    session.remove(QStringLiteral("QT_QPA_PLATFORM"));
    ASSERT_EQ(session.value(QStringLiteral("XDG_SESSION_TYPE")), QStringLiteral("wayland"));
    LineProcess card;
    ASSERT_TRUE(card.start(QStringLiteral(VOXMERE_OVERLAY_CARD_PROBE), {}, session));
    EXPECT_EQ(card.waitForLineStartingWith(QStringLiteral("PLATFORM:"), 15000), QStringLiteral("PLATFORM:xcb"))
        << card.standardError().toStdString();
    const QString shown = card.waitForLineStartingWith(QStringLiteral("SHOWN:"), 15000);
    ASSERT_FALSE(shown.isEmpty()) << card.standardError().toStdString();

    // Top centre of the screen, where the card put itself.
    const QStringList figures = shown.mid(6).split(QLatin1Char(','));
    ASSERT_EQ(figures.size(), 5);
    const int x = figures[0].toInt();
    const int y = figures[1].toInt();
    const int width = figures[2].toInt();
    const int screenWidth = figures[4].toInt();
    EXPECT_NEAR(x + width / 2, screenWidth / 2, 1);
    EXPECT_EQ(y, OverlayController::topMargin);

    // Neither focused nor managed (tiled) by the compositor, for as long as it is shown.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(WaylandDesktop::focusedWindow(), targetId);
        QStringList windows;
        collectWindows(WaylandDesktop::tree(), windows);
        EXPECT_EQ(windows, QStringList{targetId});
        QTest::qWait(100);
    }

    // The paste still lands in the target, not in the card.
    const QString second = QStringLiteral("卡片显示时粘贴");
    EXPECT_EQ(insertAndWait(inserter, second, false), std::nullopt);
    const QString expected = QStringLiteral("TEXT:") + first + second;
    EXPECT_EQ(target.waitForLine([&expected](const QString& line) { return line == expected; }, 10000), expected);
    EXPECT_EQ(WaylandDesktop::focusedWindow(), targetId);
}

} // namespace
