/*
 * Runs ChoosingInserter against fakes and checks whether dictated text is committed through the
 * input method, handed to the fallback inserter or just copied, and which pre-edit requests went
 * out. Each test builds its own fakes and follows the order of a dictation: beginDictation()
 * first, which ties the insertion to a field, then in some tests a pre-edit, then insert(). The
 * outcome is read from what the fakes recorded and, in some tests, from the log. FakeInputMethod
 * can hold its answers, which separates asking a question from reaching its deadline.
 */
#include "FakePasteServices.h"
#include "app/AppRules.h"
#include "insert/ChoosingInserter.h"
#include "support/InsertAnswer.h"
#include "support/fakes/PipelineFakes.h"
#include "support/fakes/RecordingDiagnosticLog.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

namespace {

// Each question goes through reply(), which either answers before the call returns or keeps the
// deadline answer for expire().
class FakeInputMethod final : public InputMethodPath {
public:
    // Three states matter here: std::nullopt makes the path NotRunning, an empty string means it
    // is ready but no field has the focus, and "ctx" is a focused field.
    std::optional<QString> context = QStringLiteral("ctx");
    CommitResult result = CommitResult::Committed;
    QStringList commits;
    QStringList preedits;
    QString program;
    QString recent;
    // False: fcitx5 holds every question; expire() then gives each the path's deadline answer.
    bool answers = true;
    // Holds just the deadline answers. The normal answer of a held question is dropped, so setting
    // answers back to true later does not revive it.
    std::vector<std::function<void()>> held;
    int questions = 0;

    Availability availability() override { return context ? Availability::Ready : Availability::NotRunning; }
    void focusedContext(ContextAnswer answer) override
    {
        // The context is read when the answer runs, not when the fake is set up, so a test can
        // move the focus between two questions by assigning to it.
        reply([this, answer] { answer(context); }, [answer] { answer(std::nullopt); });
    }
    void focusedProgram(TextAnswer answer) override
    {
        reply([this, answer] { answer(program); }, [answer] { answer(QString()); });
    }
    void recentContext(TextAnswer answer) override
    {
        reply([this, answer] { answer(recent); }, [answer] { answer(QString()); });
    }
    void commit(const QString& text, const QString& expected, CommitAnswer answer) override
    {
        // Recorded before the result is known, so a refused or unanswered commit is listed too.
        // Text "你好" meant for field "ctx" becomes "你好@ctx", which lets one comparison check both
        // the text and its target.
        commits << text + QLatin1Char('@') + expected;
        reply([this, answer] { answer(result); }, [answer] { answer(CommitResult::Unavailable); });
    }
    // A clear shows up as an empty string in the list. The field it was meant for is not recorded.
    void setPreedit(const QString& text, const QString&) override { preedits << text; }

    void expire()
    {
        // The list is emptied before the first callback runs, because a callback may ask a new
        // question and push onto held, which would invalidate the loop. Such a question waits for
        // the next expire().
        for (auto& timedOut : std::exchange(held, {})) {
            timedOut();
        }
    }

private:
    void reply(const std::function<void()>& answered, std::function<void()> timedOut)
    {
        ++questions;
        if (answers) {
            answered();
        } else {
            held.push_back(std::move(timedOut));
        }
    }
};

// Which path a dictation takes, and what is left of its pre-edit, for each situation the
// input-method path cannot or must not handle itself.
struct RuleCase {
    // Also becomes the suffix of the test's name, so it must be unique and made of letters, digits
    // and underscores.
    const char* name;
    QString windowClass;
    bool copyOnly;
    // The answer a commit would get. It has no effect in the cases where the text must not reach
    // commit() at all, such as RemoteDesktop and CopyOnly.
    InputMethodPath::CommitResult result;
    // What reached the input method, and what reached the clipboard inserter ("" for nothing).
    QString committed;
    QString fallbackText;
    // The last pre-edit request: "" is a clear.
    bool preeditCleared;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name on a failure instead
// of the raw bytes of the struct.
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
    // The fakes are declared before the inserter, which works on them by reference, so they are
    // destroyed after it.
    FakeInserter fallback;
    FakeClipboard clipboard;
    FakeActiveWindow window;
    // A leading "ic:" names the program through the input method only, as on Wayland.
    if (c.windowClass.startsWith(QStringLiteral("ic:"))) {
        // Drops the three characters of the mark: "ic:gnome-terminal-server" becomes
        // "gnome-terminal-server". The window class stays empty, so the terminal can be recognised
        // just from the input method's answer.
        inputMethod.program = c.windowClass.mid(3);
    } else {
        window.windowClass = c.windowClass;
    }
    RecordingDiagnosticLog log;
    ChoosingInserter inserter(inputMethod, fallback, clipboard, window, log);

    inserter.beginDictation();
    inserter.showPreedit(QStringLiteral("第一行"));
    // Success is expected in each case, also when the commit is refused or unanswered, because the
    // fallback then takes the text.
    EXPECT_EQ(insertAndWait(inserter, QStringLiteral("第一行\n第二行"), c.copyOnly), std::nullopt);

    // The "@ctx" part checks that the commit names the field that had the focus at
    // beginDictation().
    EXPECT_EQ(inputMethod.commits, c.committed.isEmpty() ? QStringList() : QStringList{c.committed + "@ctx"});
    if (c.fallbackText.isEmpty()) {
        EXPECT_TRUE(fallback.insertions.empty());
    } else {
        // Must stop the test on failure, since the next lines index the first element.
        ASSERT_EQ(fallback.insertions.size(), 1u);
        EXPECT_EQ(fallback.insertions[0].text, c.fallbackText);
        EXPECT_EQ(fallback.insertions[0].copyOnly, c.copyOnly);
    }
    // An empty request list counts as not cleared. After a plain commit the last request is still
    // the shown text or there was none, so the left side is false.
    EXPECT_EQ(!inputMethod.preedits.isEmpty() && inputMethod.preedits.last().isEmpty(), c.preeditCleared);
    // The inserter's own clipboard stays untouched here; text that goes the clipboard way is
    // handed to the fallback instead.
    EXPECT_TRUE(clipboard.texts.isEmpty());
}

using R = InputMethodPath::CommitResult;
// Refused and NoAnswer both try the commit and then give the unchanged text to the fallback. They
// differ in the pre-edit: it is cleared after a missing answer and not after a refusal.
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

// Hands out a copy of a table that the test fills in directly.
class TableRules final : public AppRuleBook {
public:
    AppRules rules;
    AppRules appRules() const override { return rules; }
};

// Through the input method the user's table holds too: 仅复制 commits nothing and leaves the text
// to the clipboard path; a Ctrl+Shift+V application gets the terminal's one line.
TEST(ChoosingInserterTest, TheWindowsRuleHoldsOnTheInputMethodPath)
{
    TableRules table;
    AppRule copyOnly;
    copyOnly.application = QStringLiteral("gedit");
    copyOnly.pasteKeys = AppRule::PasteKeys::CopyOnly;
    AppRule shift;
    shift.application = QStringLiteral("code");
    shift.pasteKeys = AppRule::PasteKeys::CtrlShiftV;
    table.rules = AppRules({copyOnly, shift});
    for (const QString& windowClass : {QStringLiteral("gedit"), QStringLiteral("code")}) {
        FakeInputMethod inputMethod;
        FakeInserter fallback;
        FakeClipboard clipboard;
        FakeActiveWindow window;
        window.windowClass = windowClass;
        RecordingDiagnosticLog log;
        ChoosingInserter inserter(inputMethod, fallback, clipboard, window, log);
        // Passed by pointer, so the table is declared outside the loop and outlives each inserter.
        inserter.setAppRules(&table);

        inserter.beginDictation();
        // The copyOnly argument is false for both windows, so whatever happens differently for
        // gedit comes from its rule.
        EXPECT_EQ(insertAndWait(inserter, QStringLiteral("第一行\n第二行"), false), std::nullopt);
        if (windowClass == QLatin1String("gedit")) {
            EXPECT_TRUE(inputMethod.commits.isEmpty());
            ASSERT_EQ(fallback.insertions.size(), 1u);
            EXPECT_TRUE(log.lines().contains(QStringLiteral(
                "insert strategy=input-method-commit result=not-used reason=copy-only rule; using clipboard")));
        } else {
            // The line break has become one space, as for a terminal, and the text still goes
            // through the input method.
            EXPECT_EQ(inputMethod.commits, QStringList{QStringLiteral("第一行 第二行@ctx")});
            EXPECT_TRUE(fallback.insertions.empty());
        }
    }
}

TEST(ChoosingInserterTest, FocusThatMovedGetsACopyAndTheUserIsToldAfterTheOutcome)
{
    FakeInputMethod inputMethod;
    // The commit is attempted and the input method reports that another field has the focus by
    // then, so the text must not be pasted there.
    inputMethod.result = R::FocusChanged;
    FakeInserter fallback;
    FakeClipboard clipboard;
    FakeActiveWindow window;
    RecordingDiagnosticLog log;
    ChoosingInserter inserter(inputMethod, fallback, clipboard, window, log);
    QStringList told;
    inserter.setOnPasteFailed([&](const QString& message) { told << message; });

    inserter.beginDictation();
    EXPECT_EQ(insertAndWait(inserter, QStringLiteral(" 你好 "), false), std::nullopt);
    EXPECT_TRUE(told.isEmpty()); // not before the coordinator has shown its own outcome
    // The notice is queued on the event loop, so it arrives in this call and not inside insert().
    QCoreApplication::processEvents();
    EXPECT_EQ(told, QStringList{QStringLiteral("焦点已切换，文字已复制，未自动粘贴。")});
    // The surrounding spaces of " 你好 " are trimmed before copying, which is why the log counts 2
    // characters.
    EXPECT_EQ(clipboard.texts, QStringList{QStringLiteral("你好")});
    EXPECT_TRUE(fallback.insertions.empty());
    EXPECT_TRUE(log.lines().contains(
        QStringLiteral("insert strategy=input-method-commit result=focus-changed copied=true characters=2")));
}

// A global hotkey's key grab takes the focus from the field while the key is down: the field that
// had it last is the target when the focus is back there, and only then.
TEST(ChoosingInserterTest, FieldThatLostTheFocusToTheHotkeyGrabGetsTheTextWhenItHasItBack)
{
    // The three endings are the original field focused again, a different field, and no field at
    // all.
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
        // Changed after beginDictation() has had its answers, so the start saw no focus and just
        // the recent field "ctx".
        inputMethod.context = focusAtTheEnd;
        inserter.showPreedit(QStringLiteral("你"));
        EXPECT_EQ(insertAndWait(inserter, QStringLiteral("你好"), false), std::nullopt);
        const bool back = focusAtTheEnd == QStringLiteral("ctx");
        EXPECT_EQ(inputMethod.preedits, back ? QStringList{QStringLiteral("你")} : QStringList())
            << focusAtTheEnd.toStdString();
        EXPECT_EQ(inputMethod.commits, back ? QStringList{QStringLiteral("你好@ctx")} : QStringList())
            << focusAtTheEnd.toStdString();
        // Together with the commit check this shows that exactly one path takes the text, never
        // both and never neither.
        EXPECT_EQ(fallback.insertions.size(), back ? 0u : 1u) << focusAtTheEnd.toStdString();
    }
}

TEST(ChoosingInserterTest, NoPreeditWithoutAFocusedContextAtTheStart)
{
    FakeInputMethod inputMethod;
    // Unlike in the test above, recent stays empty too, so there is no field to tie the dictation
    // to.
    inputMethod.context = QString();
    FakeInserter fallback;
    FakeClipboard clipboard;
    FakeActiveWindow window;
    RecordingDiagnosticLog log;
    ChoosingInserter inserter(inputMethod, fallback, clipboard, window, log);

    inserter.beginDictation();
    inserter.showPreedit(QStringLiteral("你好"));
    inserter.clearPreedit();
    EXPECT_EQ(insertAndWait(inserter, QStringLiteral("你好"), false), std::nullopt);
    // clearPreedit() must not send an empty request either, since no pre-edit was ever shown.
    EXPECT_TRUE(inputMethod.preedits.isEmpty());
    EXPECT_TRUE(inputMethod.commits.isEmpty());
    EXPECT_EQ(fallback.insertions.size(), 1u);
}

} // namespace

// fcitx5 that does not answer in time, before the dictation or at the commit: insert() never waits
// for it, and the path's deadline sends the text the clipboard way.
TEST(ChoosingInserterTest, UnansweredQuestionsEndInTheClipboardPathAtTheDeadline)
{
    struct Case {
        const char* name;
        bool answersAtTheStart;
        QString reason;
    };
    // In the first case the context question itself times out, so no commit is tried. In the
    // second the start is answered with "ctx" and it is the commit that runs into the deadline.
    // The logged reason tells the two apart.
    for (const Case& c : {Case{"held from the start", false, QStringLiteral("input method not available")},
                          Case{"commit held", true, QStringLiteral("input method did not answer")}}) {
        FakeInputMethod inputMethod;
        inputMethod.answers = c.answersAtTheStart;
        FakeInserter fallback;
        FakeClipboard clipboard;
        FakeActiveWindow window;
        window.windowClass = QStringLiteral("gedit");
        RecordingDiagnosticLog log;
        ChoosingInserter inserter(inputMethod, fallback, clipboard, window, log);

        inserter.beginDictation();
        inputMethod.answers = false;
        // Two levels of optional: the outer one says whether the callback has run, the inner one
        // is std::nullopt for success.
        std::optional<ErrorDescription> answer;
        inserter.insert(QStringLiteral("你好"), false, [&](const ErrorDescription& error) { answer = error; });
        EXPECT_FALSE(answer.has_value()) << c.name;
        EXPECT_TRUE(fallback.insertions.empty()) << c.name;
        // Without a held question expire() would do nothing and the checks after it would fail for
        // a misleading reason.
        ASSERT_FALSE(inputMethod.held.empty()) << c.name;

        inputMethod.expire();
        ASSERT_TRUE(answer.has_value()) << c.name;
        EXPECT_EQ(*answer, std::nullopt) << c.name;
        ASSERT_EQ(fallback.insertions.size(), 1u) << c.name;
        EXPECT_TRUE(log.lines().contains(
            QStringLiteral("insert strategy=input-method-commit result=not-used reason=%1; using clipboard")
                .arg(c.reason)))
            << c.name;
    }
}

// Insertions asked for while fcitx5 has not answered yet are carried out in order, each for the
// field of its own dictation.
TEST(ChoosingInserterTest, InsertionsWaitingForAnswersKeepTheirOrder)
{
    FakeInputMethod inputMethod;
    // Holds the questions of both dictations, so the second one begins while the first still has
    // no target.
    inputMethod.answers = false;
    FakeInserter fallback;
    FakeClipboard clipboard;
    FakeActiveWindow window;
    window.windowClass = QStringLiteral("gedit");
    RecordingDiagnosticLog log;
    ChoosingInserter inserter(inputMethod, fallback, clipboard, window, log);
    QStringList answers;

    inserter.beginDictation();
    inserter.insert(QStringLiteral("一"), false, [&](const ErrorDescription&) { answers << QStringLiteral("一"); });
    inserter.beginDictation();
    inserter.insert(QStringLiteral("二"), false, [&](const ErrorDescription&) { answers << QStringLiteral("二"); });
    EXPECT_TRUE(answers.isEmpty());

    // Set before expire() so that a question asked from inside a deadline answer is answered at
    // once instead of being held again.
    inputMethod.answers = true;
    inputMethod.expire(); // both dictations' questions: no context, so both go the clipboard way
    EXPECT_EQ(answers, (QStringList{QStringLiteral("一"), QStringLiteral("二")}));
    ASSERT_EQ(fallback.insertions.size(), 2u);
    EXPECT_EQ(fallback.insertions[0].text, QStringLiteral("一"));
    EXPECT_EQ(fallback.insertions[1].text, QStringLiteral("二"));
}
