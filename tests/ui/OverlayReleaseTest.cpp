/*
 * Drives an OverlayController through show, hide and release, checking when its card window is
 * destroyed and what the next show builds. Tests that wait on a release set a short delay before
 * the first show, then run the event loop until a spy has counted released(). Timers fire only
 * from that loop, so checks made straight after a call see the state before the delay can end.
 */
#include "ui/OverlayController.h"
#include "ui/OverlayView.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// The timer must stay a descendant of the controller under this object name: findChild gives null
// otherwise, and callers dereference the result directly.
QTimer* releaseTimer(OverlayController& controller)
{
    return controller.findChild<QTimer*>(QStringLiteral("overlayRelease"));
}

// What a user sees of a card window: where it sits, its size, how the window manager must treat
// it and what it says.
struct CardLook {
    QRect geometry;
    Qt::WindowFlags flags;
    bool showsWithoutActivating = false;
    bool visible = false;
    QString title;
    QString detail;

    // The defaulted comparison covers every field, so one added here joins the before-and-after
    // check by itself.
    bool operator==(const CardLook&) const = default;
};

// With no panel, or one that is not an OverlayView, this returns a default look with visible
// false. Two such looks compare equal, so a caller must first assert that the card is visible.
CardLook lookOf(OverlayController& controller)
{
    auto* view = qobject_cast<OverlayView*>(controller.panel());
    if (view == nullptr) {
        return {};
    }
    const OverlayPresentation shown = view->presentation();
    return {view->geometry(),  view->windowFlags(), view->testAttribute(Qt::WA_ShowWithoutActivating),
            view->isVisible(), shown.title,         shown.detail};
}

TEST(OverlayRelease, HiddenCardIsReleasedAfterTheDelayAndTheNextShowLooksTheSame)
{
    OverlayController controller;
    controller.setReleaseDelay(10ms);
    QSignalSpy released(&controller, &OverlayController::released);

    controller.show(OverlayPhase::recording());
    const CardLook first = lookOf(controller);
    ASSERT_TRUE(first.visible);
    // QPointer turns null when the widget is destroyed, which tells real deletion apart from the
    // controller merely dropping its pointer.
    QPointer<QWidget> firstWindow = controller.panel();
    controller.hide();
    EXPECT_EQ(controller.panel(), firstWindow.data()) << "kept for the delay";
    // 5000 ms is only a ceiling; the wait ends once the count is 1.
    ASSERT_TRUE(QTest::qWaitFor([&] { return released.count() == 1; }, 5000));
    EXPECT_EQ(controller.panel(), nullptr);
    EXPECT_TRUE(firstWindow.isNull()) << "the window itself is gone, not just forgotten";

    controller.show(OverlayPhase::recording());
    EXPECT_EQ(lookOf(controller), first);
    // And it follows the model as the first one did.
    controller.show(OverlayPhase::error(QStringLiteral("网络连接失败")));
    EXPECT_EQ(lookOf(controller).detail, QStringLiteral("网络连接失败"));
    EXPECT_EQ(released.count(), 1);
}

TEST(OverlayRelease, ShowingAgainWithinTheDelayKeepsTheWindow)
{
    OverlayController controller;
    controller.setReleaseDelay(10ms);
    QSignalSpy released(&controller, &OverlayController::released);
    controller.show(OverlayPhase::recording());
    QWidget* window = controller.panel();
    controller.hide();
    controller.show(OverlayPhase::recordingLocked());
    EXPECT_FALSE(releaseTimer(controller)->isActive());
    // Long past the delay: the shown card stays.
    QTest::qWait(50);
    // The 50 ms wait is five times the 10 ms delay, so a timer left running would have fired by
    // now.
    EXPECT_EQ(controller.panel(), window);
    EXPECT_TRUE(controller.isShown());
    EXPECT_EQ(released.count(), 0);
}

TEST(OverlayRelease, AutoHiddenCardIsReleasedToo)
{
    OverlayController controller;
    controller.setReleaseDelay(10ms);
    QSignalSpy released(&controller, &OverlayController::released);
    // Nothing calls hide() here; the card must go by itself and still start the release.
    controller.show(OverlayPhase::success(QStringLiteral("已输入")), 0.01);
    EXPECT_TRUE(QTest::qWaitFor([&] { return released.count() == 1; }, 5000));
    EXPECT_EQ(controller.panel(), nullptr);
}

// A press that arrives while the window goes: from the release itself (what a listener of
// released() does runs before the next event) and right after it.
TEST(OverlayRelease, APressDuringTheReleaseShowsAFreshCard)
{
    OverlayController controller;
    controller.setReleaseDelay(10ms);
    controller.show(OverlayPhase::recording());
    controller.hide();
    // Connected ahead of the spy, so this show() runs inside the emission before the spy counts
    // it. The connection stays, so the second release shows a card again too.
    QObject::connect(&controller, &OverlayController::released, &controller,
                     [&controller] { controller.show(OverlayPhase::recording()); });
    QSignalSpy released(&controller, &OverlayController::released);
    ASSERT_TRUE(QTest::qWaitFor([&] { return released.count() == 1; }, 5000));
    ASSERT_NE(controller.panel(), nullptr);
    EXPECT_TRUE(controller.isShown());
    EXPECT_FALSE(releaseTimer(controller)->isActive());
    // It is hidden and released again like any other.
    controller.hide();
    EXPECT_TRUE(QTest::qWaitFor([&] { return released.count() == 2; }, 5000)) << "released again";
}

TEST(OverlayRelease, HidingAReleasedCardMakesNoWindow)
{
    OverlayController controller;
    controller.setReleaseDelay(0ms);
    QSignalSpy released(&controller, &OverlayController::released);
    controller.show(OverlayPhase::cancelled());
    controller.hide();
    ASSERT_TRUE(QTest::qWaitFor([&] { return released.count() == 1; }, 5000));
    // There is no window left to hide, so this must neither create one nor restart the timer.
    controller.hide();
    EXPECT_EQ(controller.panel(), nullptr);
    EXPECT_FALSE(releaseTimer(controller)->isActive());
    EXPECT_EQ(released.count(), 1);
}

TEST(OverlayRelease, KeepsAHiddenCardTwentySecondsByDefault)
{
    OverlayController controller;
    // Reads the configured interval, so the test need not wait twenty seconds.
    EXPECT_EQ(releaseTimer(controller)->intervalAsDuration(), 20000ms);
}

} // namespace
