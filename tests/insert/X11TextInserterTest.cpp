// Insertion on a real X server: the CLIPBOARD of this process, XTest keys, a focused line edit.
#include "hotkey/KeyRecorderWindow.h"
#include "insert/FakePasteServices.h"
#include "insert/QtClipboardWriter.h"
#include "insert/TextInserter.h"
#include "insert/X11ActiveWindowClass.h"
#include "insert/X11TestSupport.h"
#include "insert/XTestKeystrokePoster.h"
#include "permissions/PrivateXServer.h"
#include "support/InsertAnswer.h"
#include "support/TestEnvironment.h"
#include "support/XTestKeys.h"
#include "support/fakes/RecordingDiagnosticLog.h"

#include <QLineEdit>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

// Xlib defines None, which GoogleTest uses as a name: it comes last.
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <optional>

namespace {

// Linux evdev key codes, not X keycodes, which are 8 higher: V is 47 here and 55 for the X server.
constexpr int keyLeftCtrl = 29;
constexpr int keyLeftShift = 42;
constexpr int keyV = 47;

// Uses the real clipboard and window lookup, while the keystroke poster is chosen by each test
// through makeInserter().
class X11TextInserter : public ::testing::Test {
protected:
    void SetUp() override
    {
        VOXMERE_REQUIRE_DESKTOP();
        m_clipboard = std::make_unique<QtClipboardWriter>();
    }

    // The poster is a parameter so that a test can pass one without XTest or a fake. It must
    // outlive the inserter, so tests declare it first.
    std::unique_ptr<TextInserter> makeInserter(KeystrokePoster& keystrokes,
                                               std::chrono::milliseconds delay = std::chrono::milliseconds(0))
    {
        // No waiting in tests unless a test needs the time: the delays are the only thing injected.
        auto inserter =
            std::make_unique<TextInserter>(*m_clipboard, keystrokes, m_activeWindow, m_log, PasteDelays{delay, delay});
        inserter->setOnPasteFailed([this](const QString& message) { m_failures.append(message); });
        return inserter;
    }

    bool showFocused(QWidget& window)
    {
        window.resize(300, 60);
        window.show();
        window.raise();
        window.activateWindow();
        // Keys go to the window with the focus, so a test must not insert before this has
        // succeeded.
        return QTest::qWaitForWindowActive(&window, 5000);
    }

    std::unique_ptr<QtClipboardWriter> m_clipboard;
    XTestKeystrokePoster m_keystrokes;
    X11ActiveWindowClass m_activeWindow;
    RecordingDiagnosticLog m_log;
    QStringList m_failures;
};

TEST_F(X11TextInserter, ExactTextLandsInTheFocusedLineEdit)
{
    QLineEdit edit;
    ASSERT_TRUE(showFocused(edit));
    auto inserter = makeInserter(m_keystrokes);
    const QString text = QStringLiteral("你好，Voxmere！ 第二句 — ok?");
    // The two spaces in front and the newline at the end must be gone from both the line edit and
    // the clipboard, while the spaces inside the text stay.
    ASSERT_EQ(insertAndWait(*inserter, QStringLiteral("  ") + text + QStringLiteral("\n"), false), std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return edit.text() == text; }, 5000)) << edit.text().toStdString();
    EXPECT_EQ(X11TestSupport::clipboardSeenByAnotherClient(), text);
    const QStringList posted = m_log.linesStartingWith(QStringLiteral("paste posted"));
    ASSERT_EQ(posted.size(), 1);
    EXPECT_TRUE(posted.first().startsWith(QStringLiteral("paste posted strategy=local-command-v result=true")));
}

TEST_F(X11TextInserter, TheHotkeysAltStillHeldDoesNotSpoilThePaste)
{
    // Right Alt is a hotkey the user may still hold when the text arrives; Ctrl+Alt+V pastes nothing.
    XTestKeys keys;
    // Looked up by name, as the key that gives Alt_R depends on the keymap.
    const int rightAlt = keys.evdevCodeOf(QStringLiteral("Alt_R"));
    QLineEdit edit;
    ASSERT_TRUE(showFocused(edit));
    ASSERT_TRUE(keys.press(rightAlt));
    auto inserter = makeInserter(m_keystrokes);
    ASSERT_EQ(insertAndWait(*inserter, QStringLiteral("按住右 Alt 时的文字"), false), std::nullopt);
    // Both results are taken while the key is down and checked after its release, so a missing
    // paste does not leave Alt held on the desktop.
    const bool pasted = QTest::qWaitFor([&] { return edit.text() == QStringLiteral("按住右 Alt 时的文字"); }, 5000);
    const bool stillHeld = keys.isDown(rightAlt);
    keys.release(rightAlt);
    EXPECT_TRUE(pasted) << edit.text().toStdString();
    // The paste has to work without leaving the user's own key released.
    EXPECT_TRUE(stillHeld);
    EXPECT_TRUE(m_failures.isEmpty());
}

TEST_F(X11TextInserter, ClipboardTakenByAnotherProgramBeforeTheKeysPastesNothing)
{
    QLineEdit edit;
    ASSERT_TRUE(showFocused(edit));
    // Long enough for another program to copy something before the keys are due.
    auto inserter = makeInserter(m_keystrokes, std::chrono::milliseconds(1500));
    // The answer comes when the text is on the clipboard, well before the keys are due at 1500ms.
    // That is why it carries no error here, although the paste fails later.
    ASSERT_EQ(insertAndWait(*inserter, QStringLiteral("听写的文字"), false), std::nullopt);
    ASSERT_TRUE(m_clipboard->ownsClipboard());

    // xclip in the foreground owns the clipboard until it has served one request.
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"),
                {QStringLiteral("-quiet"), QStringLiteral("-loops"), QStringLiteral("1"), QStringLiteral("-selection"),
                 QStringLiteral("clipboard"), QStringLiteral("-i")});
    ASSERT_TRUE(xclip.waitForStarted(5000));
    xclip.write(QStringLiteral("另一个程序复制的文字").toUtf8());
    // End of input is what lets xclip go on and take the clipboard.
    xclip.closeWriteChannel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_clipboard->ownsClipboard(); }, 5000));
    // Confirms the order that the test depends on: the clipboard changed hands before the paste
    // was due.
    ASSERT_TRUE(m_log.linesStartingWith(QStringLiteral("paste posted")).isEmpty())
        << "xclip took the clipboard only after the paste was due";

    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !m_log.linesStartingWith(QStringLiteral("paste posted")).isEmpty(); }, 5000));
    // The line appears for a paste that was called off too; result=false tells it from a posted
    // one.
    EXPECT_TRUE(
        m_log.linesStartingWith(QStringLiteral("paste posted"))
            .first()
            .startsWith(QStringLiteral("paste posted strategy=local-command-v result=false pasteboardChangeCount=")));
    // The insertion has already been answered, so this failure can reach the user only through the
    // callback.
    EXPECT_EQ(m_failures, QStringList{QStringLiteral("剪贴板已被其他程序改写，未自动粘贴；文字已保存在历史记录中。")});
    // A key typed afterwards arrives after anything posted before it: the line edit holds only it.
    XTestKeys keys;
    ASSERT_TRUE(keys.tap(QStringLiteral("x")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !edit.text().isEmpty(); }, 5000));
    EXPECT_EQ(edit.text(), QStringLiteral("x"));
    EXPECT_EQ(X11TestSupport::clipboardSeenByAnotherClient(), QStringLiteral("另一个程序复制的文字"));
    if (!xclip.waitForFinished(5000)) {
        xclip.kill();
        xclip.waitForFinished();
    }
}

TEST_F(X11TextInserter, CopyOnlyLeavesTheWindowAloneButTheClipboardFull)
{
    QLineEdit edit;
    ASSERT_TRUE(showFocused(edit));
    auto inserter = makeInserter(m_keystrokes);
    // The last argument asks for a copy without a paste.
    ASSERT_EQ(insertAndWait(*inserter, QStringLiteral("只复制"), true), std::nullopt);
    EXPECT_EQ(X11TestSupport::clipboardSeenByAnotherClient(), QStringLiteral("只复制"));
    // A later paste shows that nothing from the copy-only call was typed before it.
    ASSERT_EQ(insertAndWait(*inserter, QStringLiteral("粘贴"), false), std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !edit.text().isEmpty(); }, 5000));
    EXPECT_EQ(edit.text(), QStringLiteral("粘贴"));
    // Two insertions but one scheduled paste: the copy-only call did not get that far.
    EXPECT_EQ(m_log.linesStartingWith(QStringLiteral("paste scheduled")).size(), 1);
}

TEST_F(X11TextInserter, WithoutSyntheticKeysTheTextIsStillOnTheClipboard)
{
    // Keys would go to an X server that has no XTest; the clipboard is the desktop's.
    PrivateXServer withoutXTest({QStringLiteral("-extension"), QStringLiteral("XTEST")});
    ASSERT_TRUE(withoutXTest.isRunning());
    XTestKeystrokePoster unavailable(withoutXTest.displayName());
    // Shows first that the poster itself refuses, so the answer below comes from the missing keys.
    EXPECT_FALSE(unavailable.postPaste(false));
    auto inserter = makeInserter(unavailable);
    // Here the lack of keys is known before a paste is scheduled, so the message is the answer
    // itself and not a later call of the failure callback.
    EXPECT_EQ(insertAndWait(*inserter, QStringLiteral("已复制的文字"), false),
              QStringLiteral("文字已复制；具备“模拟按键”后可自动粘贴。"));
    EXPECT_EQ(X11TestSupport::clipboardSeenByAnotherClient(), QStringLiteral("已复制的文字"));
    // No key was scheduled or posted; the log says why the text was only copied.
    EXPECT_EQ(m_log.lines(), QStringList{QStringLiteral("paste not posted: no paste keys now; text copied: "
                                                        "文字已复制；具备“模拟按键”后可自动粘贴。")});
}

// One window class with the strategy and keys it should lead to.
struct WindowCase {
    // Becomes the end of the test's name, where GoogleTest accepts only letters, digits and
    // underscores.
    const char* name;
    QString windowClass;
    QString expectedStrategy;
    std::vector<int> expectedKeys; // presses seen by the window, in order
};

// Keeps the fixture's clipboard, log and makeInserter() and adds the parameter.
class X11PasteStrategy : public X11TextInserter, public ::testing::WithParamInterface<WindowCase> {};

TEST_P(X11PasteStrategy, ChosenByTheActiveWindowClassAndTypedAccordingly)
{
    KeyRecorderWindow target;
    ASSERT_TRUE(target.showFocused());
    X11TestSupport::setWindowClass(target.winId(), QStringLiteral("target"), GetParam().windowClass);
    // The class is set over another connection, so the test waits until the lookup used by the
    // inserter reports it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_activeWindow.activeWindowClass() == GetParam().windowClass; }, 5000));

    auto inserter = makeInserter(m_keystrokes);
    ASSERT_EQ(insertAndWait(*inserter, QStringLiteral("文字"), false), std::nullopt);
    // Once Ctrl is up again the key combination is over, and the presses can be read.
    ASSERT_TRUE(target.waitForRelease(keyLeftCtrl));
    const QStringList scheduled = m_log.linesStartingWith(QStringLiteral("paste scheduled"));
    ASSERT_EQ(scheduled.size(), 1);
    // For the terminal case this is "paste scheduled strategy=terminal-control-shift-v
    // frontmost=kitty ". The space at the end makes the class match as a whole and not just its
    // beginning.
    EXPECT_TRUE(scheduled.first().startsWith(QStringLiteral("paste scheduled strategy=%1 frontmost=%2 ")
                                                 .arg(GetParam().expectedStrategy, GetParam().windowClass)));
    std::vector<int> presses;
    // Collects in the order of this list, not of arrival, so expectedKeys must name Ctrl, Shift
    // and V in that order.
    for (int key : {keyLeftCtrl, keyLeftShift, keyV}) {
        if (target.received(key, true)) {
            presses.push_back(key);
        }
    }
    EXPECT_EQ(presses, GetParam().expectedKeys);
}

// ToDesk and the terminal have strategies of their own; Mousepad gets the one that is also used
// when no window is known.
INSTANTIATE_TEST_SUITE_P(
    Windows, X11PasteStrategy,
    ::testing::Values(
        WindowCase{
            "ToDesk", QStringLiteral("ToDesk"), QStringLiteral("todesk-explicit-command-v"), {keyLeftCtrl, keyV}},
        WindowCase{"Terminal",
                   QStringLiteral("kitty"),
                   QStringLiteral("terminal-control-shift-v"),
                   {keyLeftCtrl, keyLeftShift, keyV}},
        WindowCase{"Other", QStringLiteral("Mousepad"), QStringLiteral("local-command-v"), {keyLeftCtrl, keyV}}),
    [](const ::testing::TestParamInfo<WindowCase>& testCase) { return std::string(testCase.param.name); });

TEST_F(X11TextInserter, NoActiveWindowIsUnknown)
{
    {
        KeyRecorderWindow window;
        ASSERT_TRUE(window.showFocused());
        // Shows that the lookup does find a class while a window is active, so the empty one below
        // means that the window is gone.
        ASSERT_FALSE(m_activeWindow.activeWindowClass().isEmpty());
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_activeWindow.activeWindowClass().isEmpty(); }, 5000));
    // With no window in front, real keys would have no known receiver.
    FakeKeystrokes keystrokes;
    auto inserter = makeInserter(keystrokes);
    ASSERT_EQ(insertAndWait(*inserter, QStringLiteral("文字"), false), std::nullopt);
    // An empty class is logged as "unknown" and leads to the ordinary Ctrl+V strategy.
    EXPECT_TRUE(m_log.lines().first().startsWith(
        QStringLiteral("paste scheduled strategy=local-command-v frontmost=unknown pasteboardChangeCount=")));
}

// A window of its own on a private X server that records the keys it is sent.
class KeyWindowOnServer {
public:
    explicit KeyWindowOnServer(const QByteArray& displayName)
        : m_display(XOpenDisplay(displayName.constData()))
    {
        // The window stays None; the test checks display() before it uses the object.
        if (m_display == nullptr) {
            return;
        }
        m_window = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 50, 50, 0, 0, 0);
        XSelectInput(m_display, m_window, KeyPressMask);
        XMapWindow(m_display, m_window);
        XSync(m_display, False);
        // The window is mapped first because X refuses the focus to a window that is not viewable.
        XSetInputFocus(m_display, m_window, RevertToParent, CurrentTime);
        // The keys come over another connection, so the server must have set the focus before the
        // constructor returns.
        XSync(m_display, False);
    }
    ~KeyWindowOnServer()
    {
        if (m_display != nullptr) {
            // Closing the connection also destroys the window.
            XCloseDisplay(m_display);
        }
    }
    KeyWindowOnServer(const KeyWindowOnServer&) = delete;
    KeyWindowOnServer& operator=(const KeyWindowOnServer&) = delete;

    Display* display() const { return m_display; }

    // The next key press with Control held, as keycode and the keysym the window's keymap gives it.
    std::optional<std::pair<unsigned, KeySym>> nextControlKey()
    {
        // Polls the connection, as Qt does not watch it, and keeps the event loop running
        // meanwhile.
        if (!QTest::qWaitFor([this] { return XPending(m_display) > 0; }, 5000)) {
            return std::nullopt;
        }
        while (XPending(m_display) > 0) {
            XEvent event;
            XNextEvent(m_display, &event);
            if (event.type == MappingNotify) {
                // The server sends this event to each client unasked. Without the refresh Xlib
                // would go on translating with its cached keymap and give the old symbol for a
                // moved key.
                XRefreshKeyboardMapping(&event.xmapping);
            } else if (event.type == KeyPress && (event.xkey.state & ControlMask) != 0) {
                // An event's state is the one before the key went down, so the press of Ctrl
                // itself lacks ControlMask and is passed over; the V after it has the mask. Index
                // 0 is the symbol without Shift.
                return std::pair<unsigned, KeySym>{event.xkey.keycode, XLookupKeysym(&event.xkey, 0)};
            }
        }
        // The queue held no match, so the wait starts again with a new 5 seconds; it gives up when
        // nothing arrives in that time.
        return nextControlKey();
    }

private:
    Display* m_display;
    Window m_window = None;
};

// Pastes share one connection, and a keymap changed between two pastes is the one the second uses.
TEST_F(X11TextInserter, PastesShareOneConnectionAndFollowKeymapChanges)
{
    // A server of its own, so the changed keymap does not touch the desktop's.
    PrivateXServer server;
    ASSERT_TRUE(server.isRunning());
    KeyWindowOnServer window(server.displayName());
    ASSERT_NE(window.display(), nullptr);
    XTestKeystrokePoster poster(server.displayName());

    ASSERT_TRUE(poster.canPost());
    ASSERT_TRUE(poster.postPaste(false));
    const auto first = window.nextControlKey();
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->second, static_cast<KeySym>(XK_v));

    // "v" moves to another key: the old one now types "q".
    Display* display = window.display();
    // The first paste tells which keycode "v" has on this server.
    const KeyCode oldCode = static_cast<KeyCode>(first->first);
    int minCode = 0;
    int maxCode = 0;
    XDisplayKeycodes(display, &minCode, &maxCode);
    KeyCode newCode = 0;
    // Searches downwards from the highest keycode for one whose first symbol is empty. Zero can
    // stand for "none found" because X keycodes start at 8.
    for (int code = maxCode; code >= minCode && newCode == 0; --code) {
        int perCode = 0;
        KeySym* syms = XGetKeyboardMapping(display, static_cast<KeyCode>(code), 1, &perCode);
        if (syms != nullptr && syms[0] == NoSymbol) {
            newCode = static_cast<KeyCode>(code);
        }
        // The list belongs to the caller, on each pass of the loop.
        XFree(syms);
    }
    ASSERT_NE(newCode, 0);
    KeySym v = XK_v;
    KeySym q = XK_q;
    XChangeKeyboardMapping(display, newCode, 1, &v, 1);
    // A poster that kept the old keycode would now send Ctrl+Q, which the checks below would see
    // as the wrong key and symbol.
    XChangeKeyboardMapping(display, oldCode, 1, &q, 1);
    // The poster has its own connection, so the server must have taken the new keymap before the
    // next paste.
    XSync(display, False);

    ASSERT_TRUE(poster.postPaste(false));
    const auto second = window.nextControlKey();
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->first, newCode);
    EXPECT_EQ(second->second, static_cast<KeySym>(XK_v));
    // One connection covers canPost() and both pastes, so the new keymap was picked up without
    // reconnecting.
    EXPECT_EQ(poster.connectionsOpened(), 1);
}

} // namespace
