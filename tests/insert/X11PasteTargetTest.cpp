// On a real X server with a window manager: the paste goes only to the window that had the focus
// at the start, the clipboard of another program comes back after the paste, and the newest
// completed dictation can be pasted again.
#include "app/AppCoordinator.h"
#include "history/HistoryStore.h"
#include "insert/QtClipboardWriter.h"
#include "insert/TextInserter.h"
#include "insert/X11ActiveWindowClass.h"
#include "insert/X11TestSupport.h"
#include "insert/XTestKeystrokePoster.h"
#include "support/InsertAnswer.h"
#include "support/TestEnvironment.h"
#include "support/XTestKeys.h"
#include "support/fakes/PipelineFakes.h"
#include "support/fakes/RecordingDiagnosticLog.h"

#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// The answer insertAndWait() gives when another window is in front than at beginDictation().
const QString focusChanged = QStringLiteral("焦点已切换，文字已复制，未自动粘贴。");

// Works with the real clipboard, real keystrokes and the real window lookup; only the log is a
// recording one. GoogleTest builds a new fixture for each test, so the log and the failure list
// start empty.
class X11PasteTarget : public ::testing::Test {
protected:
    void SetUp() override
    {
        VOXMERE_REQUIRE_DESKTOP();
        m_clipboard = std::make_unique<QtClipboardWriter>();
    }

    // Passes on whatever writer m_clipboard holds at the time of the call, so a test that swaps
    // the writer must do so first. The failure callback captures the fixture, which outlives the
    // inserter because the tests keep it in a local.
    std::unique_ptr<TextInserter> makeInserter(std::chrono::milliseconds restoreDelay = 1000ms)
    {
        // The first two delays are zero, so a test waits only for the third: the time from the
        // paste to the clipboard's restore.
        auto inserter = std::make_unique<TextInserter>(*m_clipboard, m_keystrokes, m_activeWindow, m_log,
                                                       PasteDelays{0ms, 0ms, restoreDelay});
        inserter->setOnPasteFailed([this](const QString& message) { m_failures.append(message); });
        return inserter;
    }

    // Shown, focused and known to the window manager as the active window.
    bool showActive(QLineEdit& edit, int x)
    {
        edit.resize(300, 60);
        edit.move(x, 100);
        edit.show();
        edit.raise();
        edit.activateWindow();
        // Qt's own view is not enough: the inserter asks m_activeWindow, so that lookup must name
        // this window too before a test goes on. Each wait has its own 5 seconds.
        return QTest::qWaitForWindowActive(&edit, 5000) &&
               QTest::qWaitFor([&] { return m_activeWindow.activeWindow().id == quint64(edit.winId()); }, 5000);
    }

    bool waitForLog(const QString& start)
    {
        // Matches the start of a line and also accepts one logged before the call, so it shows
        // that something happened, not that it happened just now.
        return QTest::qWaitFor([&] { return !m_log.linesStartingWith(start).isEmpty(); }, 5000);
    }

    // Held by pointer so that a test can replace it with a writer that has a shorter read
    // deadline.
    std::unique_ptr<QtClipboardWriter> m_clipboard;
    XTestKeystrokePoster m_keystrokes;
    X11ActiveWindowClass m_activeWindow;
    RecordingDiagnosticLog m_log;
    // Messages from setOnPasteFailed, which are separate from the answer to insert().
    QStringList m_failures;
};

TEST_F(X11PasteTarget, FocusMovedToAnotherWindowGetsNothingAndTheTextIsOnTheClipboard)
{
    QLineEdit first;
    QLineEdit second;
    ASSERT_TRUE(showActive(first, 0));
    // Taken while the first window is still in front, so it is the identity that beginDictation()
    // should remember two lines below.
    const WindowIdentity expected = m_activeWindow.activeWindow();
    auto inserter = makeInserter();
    inserter->beginDictation();
    // The windows are 300 wide, so one at 0 and one at 400 do not overlap.
    ASSERT_TRUE(showActive(second, 400));
    const WindowIdentity actual = m_activeWindow.activeWindow();

    EXPECT_EQ(insertAndWait(*inserter, QStringLiteral("听写的文字"), false), focusChanged);

    EXPECT_EQ(X11TestSupport::clipboardSeenByAnotherClient(), QStringLiteral("听写的文字"));
    // The whole log is compared, so a line about a scheduled or posted paste would fail the test
    // as well.
    EXPECT_EQ(m_log.lines(),
              QStringList{QStringLiteral("paste withheld: focus changed expected=%1 actual=%2; text copied")
                              .arg(expected.describe(), actual.describe())});
    // A key typed now arrives after anything posted before it: the second window holds only it.
    XTestKeys keys;
    ASSERT_TRUE(keys.tap(QStringLiteral("x")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !second.text().isEmpty(); }, 5000));
    EXPECT_EQ(second.text(), QStringLiteral("x"));
    EXPECT_EQ(first.text(), QString());
    EXPECT_TRUE(m_failures.isEmpty());
}

// The counterpart of the test above: with no change of focus after beginDictation(), the same call
// pastes and answers without an error.
TEST_F(X11PasteTarget, TheSameWindowStillInFrontIsPasted)
{
    QLineEdit other;
    QLineEdit target;
    ASSERT_TRUE(showActive(other, 400));
    // Shown last, so this is the window in front when the dictation begins; the other one is there
    // to show that it receives nothing.
    ASSERT_TRUE(showActive(target, 0));
    auto inserter = makeInserter();
    inserter->beginDictation();

    ASSERT_EQ(insertAndWait(*inserter, QStringLiteral("听写的文字"), false), std::nullopt);

    // The answer does not mean that the line edit has handled the keys yet, so its text is polled.
    ASSERT_TRUE(QTest::qWaitFor([&] { return target.text() == QStringLiteral("听写的文字"); }, 5000))
        << target.text().toStdString();
    EXPECT_EQ(other.text(), QString());
    EXPECT_TRUE(m_failures.isEmpty());
}

// ---- Clipboard restore -------------------------------------------------------------------------

// Another program that owns the clipboard with plain text and HTML until someone takes it.
class ClipboardOwnerProcess {
public:
    // Each argument is one format, written as "type=content". The constructor returns only when
    // the helper has printed "ready", has exited or has used up its time, and isReady() tells
    // these apart.
    explicit ClipboardOwnerProcess(const QStringList& formats)
    {
        m_process.start(QStringLiteral(VOXMERE_CLIPBOARD_OWNER), formats);
        // The wait also ends when the process stops running, so a helper that dies at once does
        // not cost the full 10 seconds; the line read is then not "ready".
        m_ready = m_process.waitForStarted(5000) &&
                  QTest::qWaitFor([this] { return m_process.canReadLine() || m_process.state() != QProcess::Running; },
                                  10000) &&
                  m_process.readLine().trimmed() == "ready";
    }
    ~ClipboardOwnerProcess()
    {
        // The helper gets 2 seconds to end by itself after losing the clipboard; one that is still
        // the owner is killed, so none outlives its test.
        if (!m_process.waitForFinished(2000)) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    bool isReady() const { return m_ready; }

private:
    QProcess m_process;
    bool m_ready = false;
};

TEST_F(X11PasteTarget, EveryFormatOfAnotherProgramsClipboardComesBackAfterThePaste)
{
    QLineEdit edit;
    ASSERT_TRUE(showActive(edit, 0));
    ClipboardOwnerProcess owner(
        {QStringLiteral("text/plain=原来的文字"), QStringLiteral("text/html=<b>原来的</b>文字")});
    ASSERT_TRUE(owner.isReady());
    // The foreign contents can be saved only once this process sees that the clipboard is not its
    // own.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_clipboard->ownsClipboard(); }, 5000));
    auto inserter = makeInserter(300ms);
    inserter->setRestoreClipboard(true);

    ASSERT_EQ(insertAndWait(*inserter, QStringLiteral("听写的文字"), false), std::nullopt);

    ASSERT_TRUE(QTest::qWaitFor([&] { return edit.text() == QStringLiteral("听写的文字"); }, 5000))
        << edit.text().toStdString();
    // Until this line is logged the clipboard may still hold the dictated text, so reading it
    // earlier would be a race.
    ASSERT_TRUE(waitForLog(QStringLiteral("clipboard restored")));
    // Asked for by type, because a restore that brought back only the plain text would pass the
    // second check alone.
    EXPECT_EQ(X11TestSupport::clipboardSeenByAnotherClient(QStringLiteral("text/html")),
              QStringLiteral("<b>原来的</b>文字"));
    EXPECT_EQ(X11TestSupport::clipboardSeenByAnotherClient(), QStringLiteral("原来的文字"));
    EXPECT_TRUE(m_failures.isEmpty());
}

// An owner that never answers costs the clipboard's read deadline and not the event loop: the text
// is pasted once the read has given up, with nothing to restore.
TEST_F(X11PasteTarget, AClipboardOwnerThatNeverAnswersDoesNotHoldTheLoopOrThePaste)
{
    QLineEdit edit;
    ASSERT_TRUE(showActive(edit, 0));
    X11TestSupport::SilentClipboardOwner owner;
    ASSERT_TRUE(owner.owns());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_clipboard->ownsClipboard(); }, 5000));
    // Replaced before makeInserter(), which hands the writer over. The 300ms is the read deadline
    // that the silent owner will use up.
    m_clipboard = std::make_unique<QtClipboardWriter>(300ms);
    auto inserter = makeInserter();
    inserter->setRestoreClipboard(true);
    // Counts timer ticks as proof that the event loop keeps turning during the read.
    int turns = 0;
    QTimer ticking;
    QObject::connect(&ticking, &QTimer::timeout, [&] { ++turns; });
    ticking.start(10);

    // Shared with the callback, so an answer that arrives after a failed assertion has left the
    // test still writes to live memory. The outer optional says whether an answer came, the inner
    // value whether it was an error.
    auto answer = std::make_shared<std::optional<ErrorDescription>>();
    inserter->insert(QStringLiteral("听写的文字"), false, [answer](const ErrorDescription& error) { *answer = error; });
    EXPECT_FALSE(answer->has_value()) << "insert() waited for the clipboard's owner";
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer->has_value(); }, 5000));
    EXPECT_EQ(**answer, std::nullopt);
    // A loop held by the owner would not have run the timer until the answer.
    EXPECT_GE(turns, 5);

    ASSERT_TRUE(QTest::qWaitFor([&] { return edit.text() == QStringLiteral("听写的文字"); }, 5000))
        << edit.text().toStdString();
    // Nothing was saved from the silent owner, so a "clipboard restored" line must not follow.
    EXPECT_FALSE(m_log.linesStartingWith(QStringLiteral("clipboard not saved")).isEmpty());
    EXPECT_TRUE(m_log.linesStartingWith(QStringLiteral("clipboard restored")).isEmpty());
    EXPECT_TRUE(m_failures.isEmpty());
}

TEST_F(X11PasteTarget, SomethingCopiedBeforeTheRestoreStaysOnTheClipboard)
{
    QLineEdit edit;
    ASSERT_TRUE(showActive(edit, 0));
    ClipboardOwnerProcess owner({QStringLiteral("text/plain=原来的文字")});
    ASSERT_TRUE(owner.isReady());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_clipboard->ownsClipboard(); }, 5000));
    // Long enough for another program to copy something between the paste and the restore.
    auto inserter = makeInserter(1500ms);
    inserter->setRestoreClipboard(true);
    ASSERT_EQ(insertAndWait(*inserter, QStringLiteral("听写的文字"), false), std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return edit.text() == QStringLiteral("听写的文字"); }, 5000));

    // xclip in the foreground owns the clipboard until it has served one request.
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"),
                {QStringLiteral("-quiet"), QStringLiteral("-loops"), QStringLiteral("1"), QStringLiteral("-selection"),
                 QStringLiteral("clipboard"), QStringLiteral("-i")});
    ASSERT_TRUE(xclip.waitForStarted(5000));
    xclip.write(QStringLiteral("另一个程序复制的文字").toUtf8());
    // xclip reads its input to the end before it takes the clipboard, so the channel has to be
    // closed.
    xclip.closeWriteChannel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_clipboard->ownsClipboard(); }, 5000));
    // No clipboard line yet means that the copy came before the 1500ms were over; otherwise the
    // test would prove nothing.
    ASSERT_TRUE(m_log.linesStartingWith(QStringLiteral("clipboard")).isEmpty())
        << "xclip took the clipboard only after the restore was due";

    ASSERT_TRUE(waitForLog(QStringLiteral("clipboard not restored")));
    // This read is the one request that xclip serves, after which it exits; the kill below is for
    // the case that it does not.
    EXPECT_EQ(X11TestSupport::clipboardSeenByAnotherClient(), QStringLiteral("另一个程序复制的文字"));
    if (!xclip.waitForFinished(5000)) {
        xclip.kill();
        xclip.waitForFinished();
    }
}

// ---- Paste the last dictation again ---------------------------------------------------------------

TEST_F(X11PasteTarget, TheNewestCompletedDictationIsPastedAgainIntoTheWindowInFront)
{
    // Declared before the history, so the directory is removed only after the history is gone.
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    CoordinatorFakes fakes;
    HistoryStore history(root.path(), m_log, fakes.clock);
    const QByteArray pcm(3200, '\0');
    // Three entries, 60 apart on the fake clock: an older completed one, a newer completed one and
    // a failed one. The newest of all is the failed one, so taking simply the last entry would
    // paste the wrong text.
    history.complete(history.addRecording(pcm, 0.1, fakes.clock.now()), QStringLiteral("较早的"),
                     QStringLiteral("较早的文字"));
    fakes.clock.advance(60);
    // The two texts differ only in the final "。", which lets the check below tell which of them
    // was pasted.
    history.complete(history.addRecording(pcm, 0.1, fakes.clock.now()), QStringLiteral("再次粘贴的文字"),
                     QStringLiteral("再次粘贴的文字。"));
    fakes.clock.advance(60);
    history.fail(history.addRecording(pcm, 0.1, fakes.clock.now()), QStringLiteral("识别失败"),
                 QStringLiteral("失败的"));
    auto inserter = makeInserter();
    // The inserter and the history are real and the other parts are fakes, so the paste goes
    // through the real clipboard and keys.
    AppCoordinator coordinator(CoordinatorComponents{{fakes.settings,
                                                      fakes.recorder,
                                                      fakes.recognizer,
                                                      fakes.polisher,
                                                      fakes.acceptance,
                                                      *inserter,
                                                      history,
                                                      fakes.vocabulary,
                                                      fakes.microphone,
                                                      fakes.log,
                                                      fakes.clock,
                                                      {}},
                                                     fakes.overlay,
                                                     fakes.hotkey,
                                                     fakes.status});
    QLineEdit edit;
    ASSERT_TRUE(showActive(edit, 0));

    EXPECT_EQ(coordinator.pasteLast(), PasteLastResult::Pasted);

    ASSERT_TRUE(QTest::qWaitFor([&] { return edit.text() == QStringLiteral("再次粘贴的文字。"); }, 5000))
        << edit.text().toStdString();
    EXPECT_EQ(fakes.settings.status(), StatusLine::info(QStringLiteral("上一条文字已复制并粘贴。")));
    // Still the three entries from above: pasting again does not add one.
    EXPECT_EQ(history.entries().size(), 3);
}

} // namespace
