#include "support/TestEnvironment.h"
#include "ui/OverlayController.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>
#include <gtest/gtest.h>

// Xlib's macros (None, Bool, …) must come after everything that uses those words as names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace {

Display* x11Display()
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 != nullptr ? x11->display() : nullptr;
}

// Types through the X server, so the keys go wherever X has put the input focus.
void typeKey(Display* display, KeySym symbol)
{
    const KeyCode code = XKeysymToKeycode(display, symbol);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    XFlush(display);
}

Window inputFocus(Display* display)
{
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    return focus;
}

class OverlayDesktopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VOXMERE_REQUIRE_DESKTOP();
        display = x11Display();
        ASSERT_NE(display, nullptr);
    }

    Display* display = nullptr;
};

TEST_F(OverlayDesktopTest, FocusedLineEditKeepsFocusAndKeysWhileTheCardIsShown)
{
    QWidget window;
    window.setWindowTitle(QStringLiteral("editor"));
    auto* edit = new QLineEdit(&window);
    (new QVBoxLayout(&window))->addWidget(edit);
    // Under the card, so nothing but the card's own manners keeps focus here.
    window.setGeometry(400, 20, 480, 200);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    edit->setFocus();
    const Window focusBefore = inputFocus(display);

    OverlayController overlay;
    const OverlayPhase phases[] = {OverlayPhase::recording(), OverlayPhase::recordingLocked(),
                                   OverlayPhase::transcribing(QString()),
                                   OverlayPhase::success(QStringLiteral("已输入")), OverlayPhase::cancelled()};
    QString expected;
    const KeySym keys[] = {XK_a, XK_b, XK_c, XK_d, XK_e};
    for (int i = 0; i < 5; ++i) {
        overlay.show(phases[i]);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(overlay.panel()));
        // Give a window manager every chance to hand the card the focus.
        QTest::qWait(50);
        EXPECT_EQ(QApplication::activeWindow(), &window);
        EXPECT_TRUE(edit->hasFocus());
        EXPECT_EQ(inputFocus(display), focusBefore);

        typeKey(display, keys[i]);
        expected += QChar(QLatin1Char(static_cast<char>('a' + i)));
        EXPECT_TRUE(QTest::qWaitFor([&] { return edit->text() == expected; }, 5000))
            << edit->text().toStdString() << " != " << expected.toStdString();
    }
    EXPECT_TRUE(overlay.isShown());
}

TEST_F(OverlayDesktopTest, ClicksOnTheCardReachTheWindowBelow)
{
    QPushButton below(QStringLiteral("below"));
    below.setGeometry(0, 0, 1280, 300);
    int clicks = 0;
    QObject::connect(&below, &QPushButton::clicked, [&] { ++clicks; });
    below.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&below));

    OverlayController overlay;
    overlay.show(OverlayPhase::recording());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(overlay.panel()));
    QTest::qWait(50);
    const QPoint centre = overlay.panel()->geometry().center();
    XTestFakeMotionEvent(display, DefaultScreen(display), centre.x(), centre.y(), CurrentTime);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XFlush(display);
    EXPECT_TRUE(QTest::qWaitFor([&] { return clicks == 1; }, 5000));
}

TEST_F(OverlayDesktopTest, CardStaysOutOfTheWindowManagersHandsAndAboveOtherWindows)
{
    QWidget other;
    other.setGeometry(300, 0, 600, 300);
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));

    OverlayController overlay;
    overlay.show(OverlayPhase::error(QStringLiteral("没有网络")));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(overlay.panel()));
    const Window card = static_cast<Window>(overlay.panel()->winId());
    XWindowAttributes attributes{};
    ASSERT_NE(XGetWindowAttributes(display, card, &attributes), 0);
    // Unmanaged: no frame, no focus from the window manager, the same on every workspace.
    EXPECT_TRUE(attributes.override_redirect);
    EXPECT_EQ(attributes.map_state, IsViewable);
    XWMHints* hints = XGetWMHints(display, card);
    if (hints != nullptr) {
        EXPECT_TRUE((hints->flags & InputHint) != 0 && hints->input == False);
        XFree(hints);
    }

    // The card is the topmost of the two in the stacking order.
    Window root = None;
    Window parent = None;
    Window* children = nullptr;
    unsigned int count = 0;
    ASSERT_NE(XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count), 0);
    int cardIndex = -1;
    int otherIndex = -1;
    auto contains = [&](Window top, Window wanted) {
        if (top == wanted) {
            return true;
        }
        Window r = None;
        Window p = None;
        Window* kids = nullptr;
        unsigned int n = 0;
        bool found = false;
        if (XQueryTree(display, top, &r, &p, &kids, &n) != 0) {
            for (unsigned int k = 0; k < n && !found; ++k) {
                found = kids[k] == wanted;
            }
            if (kids != nullptr) {
                XFree(kids);
            }
        }
        return found;
    };
    const Window otherWindow = static_cast<Window>(other.winId());
    for (unsigned int i = 0; i < count; ++i) {
        if (contains(children[i], card)) {
            cardIndex = static_cast<int>(i);
        }
        if (contains(children[i], otherWindow)) {
            otherIndex = static_cast<int>(i);
        }
    }
    if (children != nullptr) {
        XFree(children);
    }
    ASSERT_GE(cardIndex, 0);
    ASSERT_GE(otherIndex, 0);
    EXPECT_GT(cardIndex, otherIndex);
}

} // namespace
