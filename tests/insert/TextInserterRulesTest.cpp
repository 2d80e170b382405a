// What the inserter copies, refuses, schedules and logs, with recording fakes of the desktop.
#include "insert/FakePasteServices.h"
#include "insert/TextInserter.h"
#include "support/fakes/RecordingDiagnosticLog.h"

#include <QCoreApplication>
#include <QTest>
#include <gtest/gtest.h>

namespace {

const QString emptyTextMessage = QStringLiteral("豆包没有返回可插入的文字。");
const QString accessibilityMessage = QStringLiteral("文字已复制；授予“辅助功能”权限后可自动粘贴。");

class TextInserterRules : public ::testing::Test {
protected:
    TextInserter& inserter(PasteDelays delays = {})
    {
        m_inserter = std::make_unique<TextInserter>(m_clipboard, m_keystrokes, m_window, m_log, delays);
        return *m_inserter;
    }
    static PasteDelays immediate() { return {std::chrono::milliseconds(0), std::chrono::milliseconds(0)}; }

    FakeClipboard m_clipboard;
    FakeKeystrokes m_keystrokes;
    FakeActiveWindow m_window;
    RecordingDiagnosticLog m_log;
    std::unique_ptr<TextInserter> m_inserter;
};

TEST_F(TextInserterRules, BlankTextIsRefusedAndTheClipboardLeftAlone)
{
    for (const QString& blank : {QString(), QStringLiteral("   \n\t "), QStringLiteral("\u3000\u2028\r\n")}) {
        EXPECT_EQ(inserter().insert(blank, false), emptyTextMessage);
        EXPECT_EQ(inserter().insert(blank, true), emptyTextMessage);
    }
    EXPECT_TRUE(m_clipboard.texts.isEmpty());
    EXPECT_TRUE(m_log.lines().isEmpty());
}

TEST_F(TextInserterRules, SurroundingWhiteSpaceIsTrimmedBeforeCopying)
{
    EXPECT_EQ(inserter().insert(QStringLiteral("  \u3000你好，世界 world\n"), true), std::nullopt);
    EXPECT_EQ(m_clipboard.texts, QStringList{QStringLiteral("你好，世界 world")});
}

TEST_F(TextInserterRules, CopyOnlyCopiesEvenWithoutSyntheticKeysAndSchedulesNothing)
{
    m_keystrokes.available = false;
    EXPECT_EQ(inserter(immediate()).insert(QStringLiteral("文字"), true), std::nullopt);
    QCoreApplication::processEvents();
    EXPECT_EQ(m_clipboard.texts, QStringList{QStringLiteral("文字")});
    EXPECT_TRUE(m_keystrokes.pastes.empty());
    EXPECT_TRUE(m_log.lines().isEmpty());
}

TEST_F(TextInserterRules, WithoutSyntheticKeysTheTextStaysCopiedAndTheErrorSaysSo)
{
    m_keystrokes.available = false;
    EXPECT_EQ(inserter(immediate()).insert(QStringLiteral("文字"), false), accessibilityMessage);
    QCoreApplication::processEvents();
    EXPECT_EQ(m_clipboard.texts, QStringList{QStringLiteral("文字")});
    EXPECT_TRUE(m_keystrokes.pastes.empty());
    EXPECT_TRUE(m_log.lines().isEmpty());
}

struct StrategyCase {
    const char* name;
    QString windowClass;
    QString expectedScheduled;
    bool expectedShift;
    QString expectedStrategy;
};

class StrategyByWindow : public TextInserterRules, public ::testing::WithParamInterface<StrategyCase> {};

TEST_P(StrategyByWindow, ScheduledLineShowsStrategyFrontmostAndDefaultDelay)
{
    m_window.windowClass = GetParam().windowClass;
    m_clipboard.count = 41;
    EXPECT_EQ(inserter().insert(QStringLiteral("好"), false), std::nullopt);
    EXPECT_EQ(m_log.lines(), QStringList{GetParam().expectedScheduled});
    // The keys come later, never inside insert().
    EXPECT_TRUE(m_keystrokes.pastes.empty());
}

TEST_P(StrategyByWindow, PostedLineFollowsWithTheKeysOfTheStrategy)
{
    m_window.windowClass = GetParam().windowClass;
    EXPECT_EQ(inserter(immediate()).insert(QStringLiteral("好"), false), std::nullopt);
    EXPECT_TRUE(m_keystrokes.pastes.empty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_keystrokes.pastes.empty(); }, 2000));
    EXPECT_EQ(m_keystrokes.pastes, std::vector<bool>{GetParam().expectedShift});
    EXPECT_EQ(m_log.lines().last(), QStringLiteral("paste posted strategy=%1 result=true pasteboardChangeCount=1")
                                        .arg(GetParam().expectedStrategy));
}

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
            true, QStringLiteral("terminal-control-shift-v")}),
    [](const ::testing::TestParamInfo<StrategyCase>& testCase) { return std::string(testCase.param.name); });

TEST_F(TextInserterRules, KeysThatCouldNotBePostedAreLoggedAsFailed)
{
    m_keystrokes.succeeds = false;
    EXPECT_EQ(inserter(immediate()).insert(QStringLiteral("好"), false), std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_log.lines().size() == 2; }, 2000));
    EXPECT_EQ(m_log.lines().last(),
              QStringLiteral("paste posted strategy=local-command-v result=false pasteboardChangeCount=1"));
}

TEST_F(TextInserterRules, RemoteDesktopWaitsLongerThanLocalWindows)
{
    // Injected delays keep the order observable without waiting for the real ones.
    m_window.windowClass = QStringLiteral("ToDesk");
    TextInserter& slow = inserter({std::chrono::milliseconds(0), std::chrono::milliseconds(30)});
    ASSERT_EQ(slow.insert(QStringLiteral("一"), false), std::nullopt);
    m_window.windowClass = QStringLiteral("Gedit");
    ASSERT_EQ(slow.insert(QStringLiteral("二"), false), std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_keystrokes.pastes.size() == 2; }, 2000));
    const QStringList posted = m_log.linesStartingWith(QStringLiteral("paste posted"));
    EXPECT_EQ(posted,
              (QStringList{QStringLiteral("paste posted strategy=local-command-v result=true pasteboardChangeCount=2"),
                           QStringLiteral("paste posted strategy=todesk-explicit-command-v result=true "
                                          "pasteboardChangeCount=2")}));
}

TEST_F(TextInserterRules, DestroyedInserterPostsNothingLater)
{
    EXPECT_EQ(inserter(immediate()).insert(QStringLiteral("好"), false), std::nullopt);
    m_inserter.reset();
    QCoreApplication::processEvents();
    EXPECT_TRUE(m_keystrokes.pastes.empty());
}

} // namespace
