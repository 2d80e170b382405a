#include "FakePasteServices.h"
#include "insert/ChoosingInserter.h"
#include "support/fakes/PipelineFakes.h"
#include "support/fakes/RecordingDiagnosticLog.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

namespace {

class FakeInputMethod final : public InputMethodPath {
public:
    std::optional<QString> context = QStringLiteral("ctx");
    CommitResult result = CommitResult::Committed;
    QStringList commits;
    QStringList preedits;

    Availability availability() override { return context ? Availability::Ready : Availability::NotRunning; }
    std::optional<QString> focusedContext() override { return context; }
    QString program;
    QString focusedProgram() override { return program; }
    QString recent;
    QString recentContext() override { return recent; }
    CommitResult commit(const QString& text, const QString& expected) override
    {
        commits << text + QLatin1Char('@') + expected;
        return result;
    }
    void setPreedit(const QString& text, const QString&) override { preedits << text; }
};

// Which path a dictation takes, and what is left of its pre-edit, for each situation the
// input-method path cannot or must not handle itself.
struct RuleCase {
    const char* name;
    QString windowClass;
    bool copyOnly;
    InputMethodPath::CommitResult result;
    // What reached the input method, and what reached the clipboard inserter ("" for nothing).
    QString committed;
    QString fallbackText;
    // The last pre-edit request: "" is a clear.
    bool preeditCleared;
};

void PrintTo(const RuleCase& c, std::ostream* os)
{
    *os << c.name;
}

class ChoosingInserterRulesTest : public ::testing::TestWithParam<RuleCase> {};

TEST_P(ChoosingInserterRulesTest, TakesThePathTheWindowAndTheAnswerCallFor)
{
    const RuleCase& c = GetParam();
    FakeInputMethod inputMethod;
    inputMethod.result = c.result;
    FakeInserter fallback;
    FakeClipboard clipboard;
    FakeActiveWindow window;
    // A leading "ic:" names the program through the input method only, as on Wayland.
    if (c.windowClass.startsWith(QStringLiteral("ic:"))) {
        inputMethod.program = c.windowClass.mid(3);
    } else {
        window.windowClass = c.windowClass;
    }
    RecordingDiagnosticLog log;
    ChoosingInserter inserter(inputMethod, fallback, clipboard, window, log);

    inserter.beginDictation();
    inserter.showPreedit(QStringLiteral("第一行"));
    EXPECT_EQ(inserter.insert(QStringLiteral("第一行\n第二行"), c.copyOnly), std::nullopt);

    EXPECT_EQ(inputMethod.commits, c.committed.isEmpty() ? QStringList() : QStringList{c.committed + "@ctx"});
    if (c.fallbackText.isEmpty()) {
        EXPECT_TRUE(fallback.insertions.empty());
    } else {
        ASSERT_EQ(fallback.insertions.size(), 1u);
        EXPECT_EQ(fallback.insertions[0].text, c.fallbackText);
        EXPECT_EQ(fallback.insertions[0].copyOnly, c.copyOnly);
    }
    EXPECT_EQ(!inputMethod.preedits.isEmpty() && inputMethod.preedits.last().isEmpty(), c.preeditCleared);
    EXPECT_TRUE(clipboard.texts.isEmpty());
}

using R = InputMethodPath::CommitResult;
INSTANTIATE_TEST_SUITE_P(
    Situations, ChoosingInserterRulesTest,
    ::testing::Values(
        // A commit replaces the pre-edit by itself.
        RuleCase{
            "Committed", QStringLiteral("gedit"), false, R::Committed, QStringLiteral("第一行\n第二行"), {}, false},
        // A line break would run the command line in a terminal.
        RuleCase{"Terminal",
                 QStringLiteral("gnome-terminal-server"),
                 false,
                 R::Committed,
                 QStringLiteral("第一行 第二行"),
                 {},
                 false},
        RuleCase{"TerminalWithoutAnX11Window",
                 QStringLiteral("ic:gnome-terminal-server"),
                 false,
                 R::Committed,
                 QStringLiteral("第一行 第二行"),
                 {},
                 false},
        RuleCase{
            "RemoteDesktop", QStringLiteral("ToDesk"), false, R::Committed, {}, QStringLiteral("第一行\n第二行"), true},
        RuleCase{"CopyOnly", QStringLiteral("gedit"), true, R::Committed, {}, QStringLiteral("第一行\n第二行"), true},
        RuleCase{"Refused", QStringLiteral("gedit"), false, R::Refused, QStringLiteral("第一行\n第二行"),
                 QStringLiteral("第一行\n第二行"), false},
        RuleCase{"NoAnswer", QStringLiteral("gedit"), false, R::Unavailable, QStringLiteral("第一行\n第二行"),
                 QStringLiteral("第一行\n第二行"), true}),
    [](const ::testing::TestParamInfo<RuleCase>& param) { return std::string(param.param.name); });

TEST(ChoosingInserterTest, FocusThatMovedGetsACopyAndTheUserIsToldAfterTheOutcome)
{
    FakeInputMethod inputMethod;
    inputMethod.result = R::FocusChanged;
    FakeInserter fallback;
    FakeClipboard clipboard;
    FakeActiveWindow window;
    RecordingDiagnosticLog log;
    ChoosingInserter inserter(inputMethod, fallback, clipboard, window, log);
    QStringList told;
    inserter.setOnPasteFailed([&](const QString& message) { told << message; });

    inserter.beginDictation();
    EXPECT_EQ(inserter.insert(QStringLiteral(" 你好 "), false), std::nullopt);
    EXPECT_TRUE(told.isEmpty()); // not before the coordinator has shown its own outcome
    QCoreApplication::processEvents();
    EXPECT_EQ(told, QStringList{QStringLiteral("焦点已切换，文字已复制，未自动粘贴。")});
    EXPECT_EQ(clipboard.texts, QStringList{QStringLiteral("你好")});
    EXPECT_TRUE(fallback.insertions.empty());
    EXPECT_TRUE(log.lines().contains(
        QStringLiteral("insert strategy=input-method-commit result=focus-changed copied=true characters=2")));
}

// A global hotkey's key grab takes the focus from the field while the key is down: the field that
// had it last is the target when the focus is back there, and only then.
TEST(ChoosingInserterTest, FieldThatLostTheFocusToTheHotkeyGrabGetsTheTextWhenItHasItBack)
{
    for (const QString& focusAtTheEnd : {QStringLiteral("ctx"), QStringLiteral("other"), QString()}) {
        FakeInputMethod inputMethod;
        inputMethod.context = QString();
        inputMethod.recent = QStringLiteral("ctx");
        FakeInserter fallback;
        FakeClipboard clipboard;
        FakeActiveWindow window;
        RecordingDiagnosticLog log;
        ChoosingInserter inserter(inputMethod, fallback, clipboard, window, log);

        inserter.beginDictation();
        inputMethod.context = focusAtTheEnd;
        inserter.showPreedit(QStringLiteral("你"));
        EXPECT_EQ(inserter.insert(QStringLiteral("你好"), false), std::nullopt);
        const bool back = focusAtTheEnd == QStringLiteral("ctx");
        EXPECT_EQ(inputMethod.preedits, back ? QStringList{QStringLiteral("你")} : QStringList())
            << focusAtTheEnd.toStdString();
        EXPECT_EQ(inputMethod.commits, back ? QStringList{QStringLiteral("你好@ctx")} : QStringList())
            << focusAtTheEnd.toStdString();
        EXPECT_EQ(fallback.insertions.size(), back ? 0u : 1u) << focusAtTheEnd.toStdString();
    }
}

TEST(ChoosingInserterTest, NoPreeditWithoutAFocusedContextAtTheStart)
{
    FakeInputMethod inputMethod;
    inputMethod.context = QString();
    FakeInserter fallback;
    FakeClipboard clipboard;
    FakeActiveWindow window;
    RecordingDiagnosticLog log;
    ChoosingInserter inserter(inputMethod, fallback, clipboard, window, log);

    inserter.beginDictation();
    inserter.showPreedit(QStringLiteral("你好"));
    inserter.clearPreedit();
    EXPECT_EQ(inserter.insert(QStringLiteral("你好"), false), std::nullopt);
    EXPECT_TRUE(inputMethod.preedits.isEmpty());
    EXPECT_TRUE(inputMethod.commits.isEmpty());
    EXPECT_EQ(fallback.insertions.size(), 1u);
}

} // namespace
