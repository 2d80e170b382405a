// What the inserter copies, refuses, schedules and logs, with recording fakes of the desktop.
#include "app/AppRules.h"
#include "insert/FakePasteServices.h"
#include "insert/TextInserter.h"
#include "support/InsertAnswer.h"
#include "support/fakes/RecordingDiagnosticLog.h"

#include <QCoreApplication>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>

namespace {

// These are compared as whole strings, so a change of wording in the inserter must be made here
// too. In this file the empty-text, synthetic-keys and focus messages come back as the result of
// insert(), while the other two arrive later through the paste-failed callback.
const QString emptyTextMessage = QStringLiteral("豆包没有返回可插入的文字。");
const QString syntheticKeysMessage = QStringLiteral("文字已复制；具备“模拟按键”后可自动粘贴。");
const QString clipboardTakenMessage = QStringLiteral("剪贴板已被其他程序改写，未自动粘贴；文字已保存在历史记录中。");
const QString keysRefusedMessage = QStringLiteral("无法模拟粘贴按键；文字已复制，可手动粘贴。");
const QString focusChangedMessage = QStringLiteral("焦点已切换，文字已复制，未自动粘贴。");

// Shared fakes and one inserter at a time. Tests set the fakes up, insert, and then let the event
// loop run so that the scheduled paste can happen.
class TextInserterRules : public ::testing::Test {
protected:
    // Each call replaces the previous inserter, so a reference from an earlier call is dangling
    // afterwards, and a target set by beginDictation() is gone. Tests that need state across calls
    // keep the returned reference and call this once.
    TextInserter& inserter(PasteDelays delays = {})
    {
        m_inserter = std::make_unique<TextInserter>(m_clipboard, m_keystrokes, m_window, m_log, delays);
        m_inserter->setOnPasteFailed([this](const QString& message) { m_failures.append(message); });
        return *m_inserter;
    }
    // The first delay is for local windows, the second for the remote-desktop client; the restore
    // delay keeps its default. Even with 0 ms the keys wait for the event loop.
    static PasteDelays immediate() { return {std::chrono::milliseconds(0), std::chrono::milliseconds(0)}; }

    // The fakes come before m_inserter because it refers to them: members are destroyed in reverse
    // order, so the inserter goes first.
    FakeClipboard m_clipboard;
    FakeKeystrokes m_keystrokes;
    FakeActiveWindow m_window;
    RecordingDiagnosticLog m_log;
    std::unique_ptr<TextInserter> m_inserter;
    QStringList m_failures;
};

TEST_F(TextInserterRules, BlankTextIsRefusedAndTheClipboardLeftAlone)
{
    // Covers a null string, ASCII white space, and Unicode white space such as the ideographic
    // space U+3000 and the line separator U+2028.
    for (const QString& blank : {QString(), QStringLiteral("   \n\t "), QStringLiteral("\u3000\u2028\r\n")}) {
        EXPECT_EQ(insertAndWait(inserter(), blank, false), emptyTextMessage);
        EXPECT_EQ(insertAndWait(inserter(), blank, true), emptyTextMessage);
    }
    EXPECT_TRUE(m_clipboard.texts.isEmpty());
    // A refusal happens before anything is scheduled, so it leaves no log line.
    EXPECT_TRUE(m_log.lines().isEmpty());
}

TEST_F(TextInserterRules, SurroundingWhiteSpaceIsTrimmedBeforeCopying)
{
    // The ideographic space at the front and the line feed at the end go, while the space inside
    // "世界 world" stays.
    EXPECT_EQ(insertAndWait(inserter(), QStringLiteral("  \u3000你好，世界 world\n"), true), std::nullopt);
    EXPECT_EQ(m_clipboard.texts, QStringList{QStringLiteral("你好，世界 world")});
}

TEST_F(TextInserterRules, CopyOnlyCopiesEvenWithoutSyntheticKeysAndSchedulesNothing)
{
    // Would be an error for a normal insertion, as the next test shows. Copy-only needs no keys,
    // so it must succeed regardless.
    m_keystrokes.available = false;
    EXPECT_EQ(insertAndWait(inserter(immediate()), QStringLiteral("文字"), true), std::nullopt);
    // Gives a wrongly scheduled 0 ms paste the chance to run, so that the empty list below means
    // something.
    QCoreApplication::processEvents();
    EXPECT_EQ(m_clipboard.texts, QStringList{QStringLiteral("文字")});
    EXPECT_TRUE(m_keystrokes.pastes.empty());
    EXPECT_TRUE(m_log.lines().isEmpty());
}

TEST_F(TextInserterRules, WithoutSyntheticKeysTheTextStaysCopiedAndTheErrorSaysSo)
{
    m_keystrokes.available = false;
    // The result is an error although the text was copied: the message tells the user to paste by
    // hand.
    EXPECT_EQ(insertAndWait(inserter(immediate()), QStringLiteral("文字"), false), syntheticKeysMessage);
    QCoreApplication::processEvents();
    EXPECT_EQ(m_clipboard.texts, QStringList{QStringLiteral("文字")});
    EXPECT_TRUE(m_keystrokes.pastes.empty());
    // The whole log is compared, so this also checks that no "paste scheduled" line was written.
    EXPECT_EQ(m_log.lines(),
              QStringList{QStringLiteral("paste not posted: no paste keys now; text copied: ") + syntheticKeysMessage});
}

// Keys that are waiting for the desktop's permission say so in their own words.
TEST_F(TextInserterRules, KeysWaitingForPermissionSayWhyTheTextWasOnlyCopied)
{
    m_keystrokes.available = false;
    // A reason given by the keystroke poster replaces the general message. With an empty reason,
    // as in the test before, the general one is used.
    m_keystrokes.reason = QStringLiteral("桌面还在询问是否允许模拟按键，文字已复制，可手动粘贴。");
    EXPECT_EQ(insertAndWait(inserter(immediate()), QStringLiteral("文字"), false), m_keystrokes.reason);
    EXPECT_EQ(m_clipboard.texts, QStringList{QStringLiteral("文字")});
    EXPECT_TRUE(m_keystrokes.pastes.empty());
}

struct StrategyCase {
    const char* name;
    QString windowClass;
    // The complete log line for a clipboard count of 41 before the insertion and the default
    // delays.
    QString expectedScheduled;
    bool expectedShift;
    QString expectedStrategy;
    // The desktop's accessibility tree says the focused widget is a terminal.
    bool focusInTerminal = false;
};

// Derives from the fixture and adds the parameter interface, so the parameterised tests share the
// same fakes and helpers as the plain ones.
class StrategyByWindow : public TextInserterRules, public ::testing::WithParamInterface<StrategyCase> {};

TEST_P(StrategyByWindow, ScheduledLineShowsStrategyActiveWindowClassAndDefaultDelay)
{
    m_window.windowClass = GetParam().windowClass;
    m_window.terminal = GetParam().focusInTerminal;
    // The copy raises the count by one, so the expected lines say 42. This shows that the logged
    // count is taken after the text went onto the clipboard.
    m_clipboard.count = 41;
    // The default delays are used here, and they appear in seconds with two decimals: 0.06 for
    // local windows and 0.80 for ToDesk.
    EXPECT_EQ(insertAndWait(inserter(), QStringLiteral("好"), false), std::nullopt);
    EXPECT_EQ(m_log.lines(), QStringList{GetParam().expectedScheduled});
    // The keys come later, never inside insert().
    EXPECT_TRUE(m_keystrokes.pastes.empty());
}

TEST_P(StrategyByWindow, PostedLineFollowsWithTheKeysOfTheStrategy)
{
    m_window.windowClass = GetParam().windowClass;
    m_window.terminal = GetParam().focusInTerminal;
    EXPECT_EQ(insertAndWait(inserter(immediate()), QStringLiteral("好"), false), std::nullopt);
    // A delay of 0 ms still must not post from within insert(); the paste comes when the event
    // loop runs below.
    EXPECT_TRUE(m_keystrokes.pastes.empty());
    // Runs the event loop until the paste has happened and gives up after 2 seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_keystrokes.pastes.empty(); }, 2000));
    EXPECT_EQ(m_keystrokes.pastes, std::vector<bool>{GetParam().expectedShift});
    // The count starts at 0 here and our own copy makes it 1.
    EXPECT_EQ(m_log.lines().last(), QStringLiteral("paste posted strategy=%1 result=true pasteboardChangeCount=1")
                                        .arg(GetParam().expectedStrategy));
    EXPECT_TRUE(m_failures.isEmpty());
}

// The order of the checks shows in the cases: ToDesk comes first, with its exact spelling, and
// wins even over a terminal widget; then the known terminals and the terminal flag choose Shift;
// the rest, including an empty class logged as "unknown", get the plain local strategy.
INSTANTIATE_TEST_SUITE_P(
    Windows, StrategyByWindow,
    ::testing::Values(
        StrategyCase{"ToDesk", QStringLiteral("ToDesk"),
                     QStringLiteral("paste scheduled strategy=todesk-explicit-command-v frontmost=ToDesk "
                                    "pasteboardChangeCount=42 delay=0.80"),
                     false, QStringLiteral("todesk-explicit-command-v")},
        StrategyCase{
            "ToDeskInOtherCaseIsLocal", QStringLiteral("todesk"),
            QStringLiteral(
                "paste scheduled strategy=local-command-v frontmost=todesk pasteboardChangeCount=42 delay=0.06"),
            false, QStringLiteral("local-command-v")},
        StrategyCase{
            "Editor", QStringLiteral("Gedit"),
            QStringLiteral(
                "paste scheduled strategy=local-command-v frontmost=Gedit pasteboardChangeCount=42 delay=0.06"),
            false, QStringLiteral("local-command-v")},
        StrategyCase{
            "NoActiveWindow", QString(),
            QStringLiteral(
                "paste scheduled strategy=local-command-v frontmost=unknown pasteboardChangeCount=42 delay=0.06"),
            false, QStringLiteral("local-command-v")},
        StrategyCase{"GnomeTerminal", QStringLiteral("Gnome-terminal"),
                     QStringLiteral("paste scheduled strategy=terminal-control-shift-v frontmost=Gnome-terminal "
                                    "pasteboardChangeCount=42 delay=0.06"),
                     true, QStringLiteral("terminal-control-shift-v")},
        StrategyCase{"Kitty", QStringLiteral("kitty"),
                     QStringLiteral("paste scheduled strategy=terminal-control-shift-v frontmost=kitty "
                                    "pasteboardChangeCount=42 delay=0.06"),
                     true, QStringLiteral("terminal-control-shift-v")},
        StrategyCase{
            "WezTerm", QStringLiteral("org.wezfurlong.wezterm"),
            QStringLiteral("paste scheduled strategy=terminal-control-shift-v frontmost=org.wezfurlong.wezterm "
                           "pasteboardChangeCount=42 delay=0.06"),
            true, QStringLiteral("terminal-control-shift-v")},
        // A terminal the class list does not know, found by the focused widget's role.
        StrategyCase{"TerminalWidgetOfAnUnlistedProgram", QStringLiteral("python3"),
                     QStringLiteral("paste scheduled strategy=terminal-control-shift-v frontmost=python3 "
                                    "pasteboardChangeCount=42 delay=0.06"),
                     true, QStringLiteral("terminal-control-shift-v"), true},
        // The remote-desktop client keeps its own strategy whatever its widgets are.
        StrategyCase{"ToDeskWithATerminalWidget", QStringLiteral("ToDesk"),
                     QStringLiteral("paste scheduled strategy=todesk-explicit-command-v frontmost=ToDesk "
                                    "pasteboardChangeCount=42 delay=0.80"),
                     false, QStringLiteral("todesk-explicit-command-v"), true}),
    [](const ::testing::TestParamInfo<StrategyCase>& testCase) { return std::string(testCase.param.name); });

TEST_F(TextInserterRules, KeysThatCouldNotBePostedAreLoggedAsFailed)
{
    m_keystrokes.succeeds = false;
    // insert() has already reported success when the keys are tried, so a refusal can reach the
    // user just through the paste-failed callback.
    EXPECT_EQ(insertAndWait(inserter(immediate()), QStringLiteral("好"), false), std::nullopt);
    // The two lines are the scheduled one and the posted one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_log.lines().size() == 2; }, 2000));
    EXPECT_EQ(m_log.lines().last(),
              QStringLiteral("paste posted strategy=local-command-v result=false pasteboardChangeCount=1"));
    EXPECT_EQ(m_failures, QStringList{keysRefusedMessage});
}

struct ClipboardChangeCase {
    const char* name;
    // Applied to the fake clipboard between the copy and the paste.
    std::function<void(FakeClipboard&)> change;
    // The count when the paste is due, which is what the log shows, not the count of our own copy.
    quint64 expectedCount;
};

class ClipboardChangedBeforeTheKeys : public TextInserterRules,
                                      public ::testing::WithParamInterface<ClipboardChangeCase> {};

TEST_P(ClipboardChangedBeforeTheKeys, NothingIsPastedAndTheUserIsTold)
{
    EXPECT_EQ(insertAndWait(inserter(immediate()), QStringLiteral("听写的文字"), false), std::nullopt);
    // Must come before the event loop runs again, since the paste is already due at 0 ms.
    GetParam().change(m_clipboard);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_log.lines().size() == 2; }, 2000));
    EXPECT_TRUE(m_keystrokes.pastes.empty());
    EXPECT_EQ(m_log.lines().last(), QStringLiteral("paste posted strategy=local-command-v result=false "
                                                   "pasteboardChangeCount=%1")
                                        .arg(GetParam().expectedCount));
    EXPECT_EQ(m_failures, QStringList{clipboardTakenMessage});
}

// Our copy leaves count 1 and ownership with us. The cases change both, just the ownership, and
// just the count, so each of the two signs must be enough to withhold the paste. Checking one of
// them alone would let a case through.
INSTANTIATE_TEST_SUITE_P(
    Changes, ClipboardChangedBeforeTheKeys,
    ::testing::Values(ClipboardChangeCase{"AnotherProgramCopied", [](FakeClipboard& c) { c.takenByAnotherProgram(); },
                                          2},
                      // Ownership lost without a change this process was told about.
                      ClipboardChangeCase{"OwnershipLostSilently", [](FakeClipboard& c) { c.owned = false; }, 1},
                      // A change announced while we still own the selection (a newer copy of our own).
                      ClipboardChangeCase{"ChangedWhileStillOwned", [](FakeClipboard& c) { ++c.count; }, 2}),
    [](const ::testing::TestParamInfo<ClipboardChangeCase>& testCase) { return std::string(testCase.param.name); });

struct TerminalTextCase {
    const char* name;
    QString windowClass;
    bool copyOnly;
    QString text;
    QString expectedClipboard;
};

class LineBreaksForTheWindow : public TextInserterRules, public ::testing::WithParamInterface<TerminalTextCase> {};

// Looks at the clipboard alone. The default delay is used, so the paste itself plays no part.
TEST_P(LineBreaksForTheWindow, ReachTheClipboardAsTheStrategyWants)
{
    m_window.windowClass = GetParam().windowClass;
    EXPECT_EQ(insertAndWait(inserter(), GetParam().text, GetParam().copyOnly), std::nullopt);
    EXPECT_EQ(m_clipboard.texts, QStringList{GetParam().expectedClipboard});
}

// In a terminal "ls\nrm -rf x\n" loses its last line feed to trimming and the inner one becomes a
// space. A CR LF pair counts as one break and gives one space, while two line feeds in a row give
// two. Tabs and repeated spaces are left as they are.
INSTANTIATE_TEST_SUITE_P(
    Texts, LineBreaksForTheWindow,
    ::testing::Values(TerminalTextCase{"TerminalLineFeeds", QStringLiteral("kitty"), false,
                                       QStringLiteral("ls\nrm -rf x\n"), QStringLiteral("ls rm -rf x")},
                      TerminalTextCase{"TerminalEveryKindOfBreak", QStringLiteral("Gnome-terminal"), false,
                                       QStringLiteral("一\r\n二\r三\n\n四\u2028五\u2029六\u0085七\v八\f九"),
                                       QStringLiteral("一 二 三  四 五 六 七 八 九")},
                      TerminalTextCase{"TerminalKeepsTabsAndSpaces", QStringLiteral("konsole"), false,
                                       QStringLiteral("a\tb  c"), QStringLiteral("a\tb  c")},
                      TerminalTextCase{"EditorKeepsLineBreaks", QStringLiteral("Gedit"), false,
                                       QStringLiteral("一\n二\r\n三"), QStringLiteral("一\n二\r\n三")},
                      TerminalTextCase{"RemoteDesktopKeepsLineBreaks", QStringLiteral("ToDesk"), false,
                                       QStringLiteral("一\n二"), QStringLiteral("一\n二")},
                      TerminalTextCase{"CopyOnlyKeepsLineBreaksEvenWithATerminalInFront", QStringLiteral("kitty"), true,
                                       QStringLiteral("一\n二"), QStringLiteral("一\n二")}),
    [](const ::testing::TestParamInfo<TerminalTextCase>& testCase) { return std::string(testCase.param.name); });

TEST_F(TextInserterRules, RemoteDesktopWaitsLongerThanLocalWindows)
{
    // Injected delays keep the order observable without waiting for the real ones. The second copy
    // replaces the first text before its longer wait is over, so that paste is not posted: it would
    // paste the second text a second time.
    m_window.windowClass = QStringLiteral("ToDesk");
    // 0 ms for local windows and 30 ms for ToDesk. One inserter must serve both insertions, since
    // replacing it would drop the first paste.
    TextInserter& slow = inserter({std::chrono::milliseconds(0), std::chrono::milliseconds(30)});
    ASSERT_EQ(insertAndWait(slow, QStringLiteral("一"), false), std::nullopt);
    // The strategy and delay of the first insertion were fixed when it was scheduled, so changing
    // the window now affects the second one alone.
    m_window.windowClass = QStringLiteral("Gedit");
    ASSERT_EQ(insertAndWait(slow, QStringLiteral("二"), false), std::nullopt);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return m_log.linesStartingWith(QStringLiteral("paste posted")).size() == 2; }, 2000));
    const QStringList posted = m_log.linesStartingWith(QStringLiteral("paste posted"));
    // The second paste is due first and finds its own count of 2. The first was copied at count 1,
    // sees 2 when its 30 ms are over, and is reported as result=false.
    EXPECT_EQ(posted,
              (QStringList{QStringLiteral("paste posted strategy=local-command-v result=true pasteboardChangeCount=2"),
                           QStringLiteral("paste posted strategy=todesk-explicit-command-v result=false "
                                          "pasteboardChangeCount=2")}));
    EXPECT_EQ(m_keystrokes.pastes.size(), 1U);
    EXPECT_EQ(m_failures, QStringList{clipboardTakenMessage});
}

TEST_F(TextInserterRules, DestroyedInserterPostsNothingLater)
{
    EXPECT_EQ(insertAndWait(inserter(immediate()), QStringLiteral("好"), false), std::nullopt);
    // The paste is due at 0 ms but has not run yet. Destroying the inserter must cancel it,
    // otherwise the timer would work on a dead object.
    m_inserter.reset();
    QCoreApplication::processEvents();
    EXPECT_TRUE(m_keystrokes.pastes.empty());
}

// ---- The window in front at the start is the target -----------------------------------------

struct TargetCase {
    // Used as the suffix of the test name.
    const char* name;
    // The window in front when beginDictation() is called.
    WindowIdentity atStart;
    // The window in front when the text arrives; the lock compares it with the one at the start.
    WindowIdentity atText;
    bool pasted;
    QString expectedLog; // the first line
};

class TargetWindowLock : public TextInserterRules, public ::testing::WithParamInterface<TargetCase> {};

TEST_P(TargetWindowLock, PastesOnlyIntoTheWindowThatHadTheFocusAtTheStart)
{
    // One inserter is used throughout because it keeps the target between beginDictation() and
    // insert().
    TextInserter& subject = inserter(immediate());
    m_window.id = GetParam().atStart.id;
    m_window.windowClass = GetParam().atStart.windowClass;
    subject.beginDictation();
    m_window.id = GetParam().atText.id;
    m_window.windowClass = GetParam().atText.windowClass;

    const ErrorDescription result = insertAndWait(subject, QStringLiteral(" 听写的文字\n"), false);

    ASSERT_FALSE(m_log.lines().isEmpty());
    EXPECT_EQ(m_log.lines().first(), GetParam().expectedLog);
    // The trimmed text is copied in each case, so the user can paste by hand when the paste is
    // withheld.
    EXPECT_EQ(m_clipboard.texts, QStringList{QStringLiteral("听写的文字")});
    if (GetParam().pasted) {
        EXPECT_EQ(result, std::nullopt);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !m_keystrokes.pastes.empty(); }, 2000));
    } else {
        // The change of focus is known before anything is scheduled, so it is the result of
        // insert() itself and the paste-failed callback stays silent.
        EXPECT_EQ(result, focusChangedMessage);
        QCoreApplication::processEvents();
        EXPECT_TRUE(m_keystrokes.pastes.empty());
        // Just the "withheld" line: no paste was scheduled.
        EXPECT_EQ(m_log.lines().size(), 1);
    }
    EXPECT_TRUE(m_failures.isEmpty());
}

// Windows are compared by id, so 0x10 and 0x11 differ although both are Gedit. An id of 0 means
// the window is unknown, and then the text is pasted after a log line saying so. A known window
// with an empty class is logged as "-".
INSTANTIATE_TEST_SUITE_P(
    Windows, TargetWindowLock,
    ::testing::Values(
        TargetCase{"SameWindow",
                   {0x10, QStringLiteral("Gedit")},
                   {0x10, QStringLiteral("Gedit")},
                   true,
                   QStringLiteral("paste scheduled strategy=local-command-v frontmost=Gedit pasteboardChangeCount=1 "
                                  "delay=0.00")},
        // Another window of the same program is still another target.
        TargetCase{
            "OtherWindowOfTheSameProgram",
            {0x10, QStringLiteral("Gedit")},
            {0x11, QStringLiteral("Gedit")},
            false,
            QStringLiteral("paste withheld: focus changed expected=Gedit(0x10) actual=Gedit(0x11); text copied")},
        TargetCase{
            "OtherProgram",
            {0x10, QStringLiteral("Gedit")},
            {0x2a00003, QStringLiteral("kitty")},
            false,
            QStringLiteral("paste withheld: focus changed expected=Gedit(0x10) actual=kitty(0x2a00003); text copied")},
        TargetCase{"WindowWithoutClass",
                   {0x10, QString()},
                   {0x20, QString()},
                   false,
                   QStringLiteral("paste withheld: focus changed expected=-(0x10) actual=-(0x20); text copied")},
        // Nothing known about the focus at one end: the lock cannot judge and does not block.
        TargetCase{"UnknownAtTheStart",
                   {0, QString()},
                   {0x20, QStringLiteral("Gedit")},
                   true,
                   QStringLiteral("paste target unknown expected=unknown actual=Gedit(0x20); pasting")},
        TargetCase{"UnknownAtTheText",
                   {0x10, QStringLiteral("Gedit")},
                   {0, QString()},
                   true,
                   QStringLiteral("paste target unknown expected=Gedit(0x10) actual=unknown; pasting")}),
    [](const ::testing::TestParamInfo<TargetCase>& testCase) { return std::string(testCase.param.name); });

TEST_F(TextInserterRules, TheTargetHoldsForOneInsertionAndNotForCopyOnly)
{
    // The target 0x10 is locked and the window then changes to 0x20. The copy-only insertion uses
    // the lock up without judging it. If it were still in force, the second insertion would be
    // withheld.
    TextInserter& subject = inserter(immediate());
    m_window.id = 0x10;
    subject.beginDictation();
    m_window.id = 0x20;
    // Copy-only never pastes, so another window in front changes nothing.
    EXPECT_EQ(insertAndWait(subject, QStringLiteral("一"), true), std::nullopt);
    // The target was used up: an insertion without a start of its own goes to the window in front.
    EXPECT_EQ(insertAndWait(subject, QStringLiteral("二"), false), std::nullopt);
    // One paste for two insertions: the copy-only one contributed none.
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_keystrokes.pastes.size() == 1; }, 2000));
    EXPECT_EQ(m_clipboard.texts, (QStringList{QStringLiteral("一"), QStringLiteral("二")}));
}

// The desktop's last report at the press was behind (it still named the window the user had just
// left); the window locked is the one the desktop confirms, and an insertion that comes first
// waits for that answer.
TEST_F(TextInserterRules, TheTargetIsTheWindowTheDesktopConfirmsForThePress)
{
    TextInserter& subject = inserter(immediate());
    // Keeps the question beginDictation() asks about the front window open until
    // answerConfirmations().
    m_window.deferConfirmations = true;
    m_window.id = 0x10; // the report that is behind
    subject.beginDictation();
    m_window.id = 0x20; // the user's window, in front since before the press
    m_window.windowClass = QStringLiteral("Gedit");

    std::optional<ErrorDescription> result;
    // Calls insert() directly because the test has to look at the state before the answer comes.
    subject.insert(QStringLiteral("听写的文字"), false, [&](const ErrorDescription& error) { result = error; });
    QCoreApplication::processEvents();
    EXPECT_FALSE(result.has_value()) << "decided before the desktop answered about the press";
    // Even the copy waits, since whether and where to paste is still undecided.
    EXPECT_TRUE(m_clipboard.texts.isEmpty());

    // Confirms 0x20, which is also the window in front now, so the two match. Had the inserter
    // locked the outdated 0x10, the paste would have been withheld.
    m_window.answerConfirmations({0x20, QStringLiteral("Gedit")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 2000));
    EXPECT_EQ(*result, std::nullopt);
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_keystrokes.pastes.size() == 1; }, 2000));
    EXPECT_FALSE(m_log.lines().join(QLatin1Char('\n')).contains(QStringLiteral("withheld")));
}

// ---- Clipboard restore ------------------------------------------------------------------------

const ClipboardContents twoFormats = {{QStringLiteral("text/plain"), QByteArray("before")},
                                      {QStringLiteral("text/html"), QByteArray("<b>before</b>")}};

// Starts each test from a clipboard that another program owns and that holds two formats, with
// restoring turned on.
class ClipboardRestore : public TextInserterRules {
protected:
    TextInserter& restoring(std::chrono::milliseconds restoreDelay = std::chrono::milliseconds(0))
    {
        // 19 is the sum of both formats: 6 bytes for "before" and 13 for "<b>before</b>". Calling
        // restoring() again puts these contents back as another program's.
        m_clipboard.takenByAnotherProgram(twoFormats, 19);
        TextInserter& subject = inserter({std::chrono::milliseconds(0), std::chrono::milliseconds(0), restoreDelay});
        subject.setRestoreClipboard(true);
        return subject;
    }
    bool waitForLog(const QString& start)
    {
        return QTest::qWaitFor([&] { return !m_log.linesStartingWith(start).isEmpty(); }, 2000);
    }
    // Timers of 0 ms that are due have run.
    static void settle()
    {
        // One timer may start the next, as a paste is followed by its restore, so a single pass
        // might stop halfway through the chain.
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
        }
    }
};

// Paste keys handed over one at a time (the RemoteDesktop portal) may still be on their way when
// the restore is due: the clipboard waits for them, and gives up on restoring rather than have a
// late Control+V paste the old clipboard.
TEST_F(ClipboardRestore, WaitsForPasteKeysStillOnTheirWay)
{
    // The fake records the paste at once but still reports its keys as on their way.
    m_keystrokes.inFlight = true;
    ASSERT_EQ(insertAndWait(restoring(), QStringLiteral("听写的文字"), false), std::nullopt);
    settle();
    // The restore delay of 0 ms is over by now, so an empty list shows that the restore is being
    // put off.
    EXPECT_TRUE(m_clipboard.restored.isEmpty());
    m_keystrokes.inFlight = false;
    ASSERT_TRUE(waitForLog(QStringLiteral("clipboard restored")));
    EXPECT_EQ(m_clipboard.restored, QList<ClipboardContents>{twoFormats});

    // This time the flag is never cleared, so the inserter has to give up by itself, within the 2
    // seconds waitForLog() allows.
    m_keystrokes.inFlight = true;
    ASSERT_EQ(insertAndWait(restoring(), QStringLiteral("第二段"), false), std::nullopt);
    ASSERT_TRUE(waitForLog(QStringLiteral("clipboard not restored: the paste keys are still on their way")));
    // Still the one restore from the first half.
    EXPECT_EQ(m_clipboard.restored.size(), 1U);
}

TEST_F(ClipboardRestore, EveryFormatGoesBackAfterAPostedPaste)
{
    ASSERT_EQ(insertAndWait(restoring(), QStringLiteral("听写的文字"), false), std::nullopt);
    ASSERT_TRUE(waitForLog(QStringLiteral("clipboard restored")));
    EXPECT_EQ(m_keystrokes.pastes.size(), 1U);
    EXPECT_EQ(m_clipboard.texts, QStringList{QStringLiteral("听写的文字")});
    EXPECT_EQ(m_clipboard.restored, QList<ClipboardContents>{twoFormats});
    // Two formats of 6 and 13 bytes.
    EXPECT_EQ(m_log.lines().last(), QStringLiteral("clipboard restored formats=2 bytes=19"));
}

struct NoRestoreCase {
    const char* name;
    // Runs after restoring() has set up a case that would restore, and changes at most one
    // condition of it.
    std::function<void(FakeClipboard&, FakeKeystrokes&, TextInserter&)> arrange;
    bool copyOnly;
};

class ClipboardNotRestored : public ClipboardRestore, public ::testing::WithParamInterface<NoRestoreCase> {};

TEST_P(ClipboardNotRestored, TheDictatedTextStays)
{
    TextInserter& subject = restoring();
    GetParam().arrange(m_clipboard, m_keystrokes, subject);
    // The result is ignored on purpose: without synthetic keys it is an error, in the other cases
    // it is not.
    insertAndWait(subject, QStringLiteral("听写的文字"), GetParam().copyOnly);
    settle();
    EXPECT_TRUE(m_clipboard.restored.isEmpty());
    // Checks the contents and not just the missing restore, so that a cleared clipboard would fail
    // as well.
    EXPECT_EQ(m_clipboard.held.first().second, QByteArray("听写的文字"));
    EXPECT_TRUE(m_log.linesStartingWith(QStringLiteral("clipboard restored")).isEmpty());
}

// Each case takes away one thing a restore needs: the setting, a paste at all, keys that were
// accepted, keys that are available, or earlier contents to give back. EmptyBefore reads an empty
// list, which is different from a read that failed.
INSTANTIATE_TEST_SUITE_P(
    Cases, ClipboardNotRestored,
    ::testing::Values(
        NoRestoreCase{"SettingOff",
                      [](FakeClipboard&, FakeKeystrokes&, TextInserter& i) { i.setRestoreClipboard(false); }, false},
        NoRestoreCase{"CopyOnly", [](FakeClipboard&, FakeKeystrokes&, TextInserter&) {}, true},
        NoRestoreCase{"PasteKeysRefused", [](FakeClipboard&, FakeKeystrokes& k, TextInserter&) { k.succeeds = false; },
                      false},
        NoRestoreCase{"NoSyntheticKeys", [](FakeClipboard&, FakeKeystrokes& k, TextInserter&) { k.available = false; },
                      false},
        // Nothing to give back: the text is more use than an empty clipboard.
        NoRestoreCase{"EmptyBefore", [](FakeClipboard& c, FakeKeystrokes&, TextInserter&) { c.held.clear(); }, false}),
    [](const ::testing::TestParamInfo<NoRestoreCase>& testCase) { return std::string(testCase.param.name); });

TEST_F(ClipboardRestore, ContentsOverTheLimitAreNeitherKeptNorRestored)
{
    TextInserter& subject = restoring();
    // One byte over the limit of 8388608, which is 8 * 1024 * 1024. The fake compares just this
    // claimed size, so no large data is needed.
    m_clipboard.heldBytes = TextInserter::maxRestoreBytes + 1;
    ASSERT_EQ(insertAndWait(subject, QStringLiteral("听写的文字"), false), std::nullopt);
    EXPECT_EQ(m_log.lines().first(),
              QStringLiteral("clipboard not saved: over 8388608 bytes or too slow to read; it will not be restored"));
    // Failing to save the old contents must not stop the paste itself.
    ASSERT_TRUE(waitForLog(QStringLiteral("paste posted")));
    settle();
    EXPECT_TRUE(m_clipboard.restored.isEmpty());
}

TEST_F(ClipboardRestore, SomethingCopiedAfterThePasteIsLeftAlone)
{
    // The 30 ms leave room for another program's copy between the posted paste and the restore.
    TextInserter& subject = restoring(std::chrono::milliseconds(30));
    ASSERT_EQ(insertAndWait(subject, QStringLiteral("听写的文字"), false), std::nullopt);
    ASSERT_TRUE(waitForLog(QStringLiteral("paste posted")));
    const ClipboardContents theirs = {{QStringLiteral("text/plain"), QByteArray("theirs")}};
    // Raises the count and takes the ownership away, so the inserter can tell that the clipboard
    // no longer holds its own text.
    m_clipboard.takenByAnotherProgram(theirs, 6);
    ASSERT_TRUE(waitForLog(QStringLiteral("clipboard not restored")));
    EXPECT_TRUE(m_clipboard.restored.isEmpty());
    EXPECT_EQ(m_clipboard.held, theirs);
}

TEST_F(ClipboardRestore, ADictationBeforeTheRestoreKeepsTheOriginalContentsForLater)
{
    // The second paste must not save the first dictated text as "what the user had".
    TextInserter& subject = restoring(std::chrono::milliseconds(150));
    // The original contents are saved here. The second insertion below comes within the 150 ms,
    // while "一" is on the clipboard.
    ASSERT_EQ(insertAndWait(subject, QStringLiteral("一"), false), std::nullopt);
    ASSERT_TRUE(waitForLog(QStringLiteral("paste posted")));
    ASSERT_EQ(insertAndWait(subject, QStringLiteral("二"), false), std::nullopt);
    ASSERT_TRUE(waitForLog(QStringLiteral("clipboard restored")));
    // The first paste's restore was due before the second's and did nothing.
    EXPECT_EQ(m_keystrokes.pastes.size(), 2U);
    // Exactly one restore, and it brings back the two original formats rather than "一".
    EXPECT_EQ(m_clipboard.restored, QList<ClipboardContents>{twoFormats});
}

} // namespace

// An owner that never gives its contents: the GUI thread is not held for it; once the clipboard's
// read deadline answers "nothing", the text is pasted all the same, nothing is restored over it,
// and an insertion asked for meanwhile follows in order.
TEST_F(ClipboardRestore, AnOwnerThatNeverAnswersHoldsOnlyItsOwnRestore)
{
    TextInserter& subject = restoring();
    // Set after restoring(), so the read that saves the old contents is the one left waiting.
    m_clipboard.ownerAnswers = false;
    QStringList answers;
    // insert() is called directly because the answer does not come until answerRead() further
    // down.
    subject.insert(QStringLiteral("一"), false, [&](const ErrorDescription& error) {
        answers << QStringLiteral("一:") + error.value_or(QStringLiteral("ok"));
    });
    // Copy-only, so it has nothing to paste, yet it must wait behind the first one to keep the
    // order.
    subject.insert(QStringLiteral("二"), true, [&](const ErrorDescription& error) {
        answers << QStringLiteral("二:") + error.value_or(QStringLiteral("ok"));
    });
    settle();
    EXPECT_TRUE(answers.isEmpty());
    EXPECT_TRUE(m_clipboard.texts.isEmpty()) << "nothing may go onto the clipboard before it is saved";

    // Answers the read with nothing, which releases both insertions within this call.
    m_clipboard.answerRead();
    EXPECT_EQ(answers, (QStringList{QStringLiteral("一:ok"), QStringLiteral("二:ok")}));
    EXPECT_EQ(m_clipboard.texts, (QStringList{QStringLiteral("一"), QStringLiteral("二")}));
    // A read that timed out looks the same to the inserter as one over the limit, so both share
    // this line.
    EXPECT_EQ(m_log.lines().first(),
              QStringLiteral("clipboard not saved: over 8388608 bytes or too slow to read; it will not be restored"));
    settle();
    EXPECT_TRUE(m_clipboard.restored.isEmpty());
}

namespace {

// Another class of the same name exists in ChoosingInserterRulesTest.cpp. The unnamed namespaces
// keep the two apart when the tests are linked together.
class TableRules final : public AppRuleBook {
public:
    AppRules rules;
    AppRules appRules() const override { return rules; }
};

// The user's table decides the keys: a rule of their own for an editor, a terminal's default
// changed, copy only; a window without a rule keeps 自动.
TEST_F(TextInserterRules, TheWindowsRuleChoosesThePasteKeys)
{
    TableRules table;
    AppRule shift;
    shift.application = QStringLiteral("gedit");
    shift.pasteKeys = AppRule::PasteKeys::CtrlShiftV;
    AppRule plainKitty;
    plainKitty.application = QStringLiteral("kitty");
    // Kitty gets Shift by default, so this rule shows that the user's table goes before the
    // built-in choice.
    plainKitty.pasteKeys = AppRule::PasteKeys::CtrlV;
    AppRule copyOnly;
    copyOnly.application = QStringLiteral("mousepad");
    copyOnly.pasteKeys = AppRule::PasteKeys::CopyOnly;
    table.rules = AppRules({shift, plainKitty, copyOnly});

    struct Case {
        QString windowClass;
        // Whether Shift is held for each expected paste; an empty list means that no keys may be
        // sent.
        std::vector<bool> pastes;
        QString logged;
    };
    // The rule for "gedit" also applies to the class "Gedit", so applications are matched without
    // regard to case. Firefox has no rule and keeps the default.
    for (const Case& c :
         {Case{QStringLiteral("Gedit"), {true}, QStringLiteral("paste scheduled strategy=terminal-control-shift-v")},
          Case{QStringLiteral("kitty"), {false}, QStringLiteral("paste scheduled strategy=local-command-v")},
          Case{QStringLiteral("mousepad"), {},
               QStringLiteral("paste not posted: the rule for mousepad is copy only; text copied")},
          Case{QStringLiteral("firefox"), {false}, QStringLiteral("paste scheduled strategy=local-command-v")}}) {
        // The fakes belong to the fixture and live through the whole loop, so the records of the
        // previous window are cleared first. The clipboard count is not reset, which is one reason
        // to compare just the start of the log line.
        m_keystrokes.pastes.clear();
        m_log.clear();
        m_clipboard.texts.clear();
        m_window.windowClass = c.windowClass;
        TextInserter& subject = inserter(immediate());
        subject.setAppRules(&table);
        // The argument asks for a paste, and a copy-only rule still counts as success, unlike
        // missing keys.
        EXPECT_EQ(insertAndWait(subject, QStringLiteral("好"), false), std::nullopt) << c.windowClass.toStdString();
        EXPECT_EQ(m_clipboard.texts, QStringList{QStringLiteral("好")});
        // Waiting makes sense just where a paste is expected; otherwise the full 2 seconds would
        // pass.
        if (!c.pastes.empty()) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return !m_keystrokes.pastes.empty(); }, 2000));
        }
        // Lets an unexpected paste show itself, which matters for the copy-only rule.
        QCoreApplication::processEvents();
        EXPECT_EQ(m_keystrokes.pastes, c.pastes) << c.windowClass.toStdString();
        ASSERT_FALSE(m_log.lines().isEmpty());
        EXPECT_TRUE(m_log.lines().first().startsWith(c.logged)) << m_log.lines().first().toStdString();
    }
}

} // namespace
