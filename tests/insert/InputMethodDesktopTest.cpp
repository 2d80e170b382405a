// The input-method path against a real fcitx5 running our add-on (scripts/headless-desktop.sh with
// VOXMERE_FCITX5_ADDON_DIR) and a real Qt text field that talks to it through QT_IM_MODULE=fcitx.

#include "FakePasteServices.h"
#include "insert/ChoosingInserter.h"
#include "insert/InputMethodInserter.h"
#include "support/InsertAnswer.h"
#include "support/fakes/PipelineFakes.h"
#include "support/fakes/RecordingDiagnosticLog.h"

#include <QApplication>
#include <QClipboard>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHash>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

namespace {

using namespace std::chrono_literals;

// Pre-edit text lives in the layout and is not part of the document, so toPlainText() does not
// show it. Looking at the first block is enough here because the tests that use this keep the
// cursor in the first paragraph.
QString preeditOf(const QPlainTextEdit& edit)
{
    return edit.document()->firstBlock().layout()->preeditAreaText();
}

// The path's answer to one question, the event loop running until it comes (the path's own
// deadline is far shorter than the bound); fallback when none came.
template <typename Answer, typename Ask> Answer answerOf(Ask ask, Answer fallback = {})
{
    // The answer can come after this function has given up and returned. The callback therefore
    // shares ownership of the result, and the QPointer turns null once the loop is gone.
    auto answer = std::make_shared<std::optional<Answer>>();
    QEventLoop loop;
    QPointer<QEventLoop> waiting(&loop);
    ask([answer, waiting](const Answer& value) {
        *answer = value;
        if (waiting) {
            waiting->quit();
        }
    });
    // ask() may answer before it returns. The loop is not running then, so its quit() has no
    // effect, and entering the loop regardless would wait out the full five seconds.
    if (!answer->has_value()) {
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return answer->value_or(fallback);
}

// An empty string means that fcitx5 answered and no field has the focus. nullopt means that there
// was no usable answer.
std::optional<QString> focusedContextOf(InputMethodPath& path)
{
    return answerOf<std::optional<QString>>([&](auto answer) { path.focusedContext(answer); });
}

QString focusedProgramOf(InputMethodPath& path)
{
    return answerOf<QString>([&](auto answer) { path.focusedProgram(answer); });
}

InputMethodPath::CommitResult commitOf(InputMethodPath& path, const QString& text, const QString& context)
{
    // The fallback is spelled out because a default CommitResult would be whichever outcome has
    // the value zero, and a missing answer could pass for a real one.
    return answerOf<InputMethodPath::CommitResult>([&](auto answer) { path.commit(text, context, answer); },
                                                   InputMethodPath::CommitResult::Unavailable);
}

class InputMethodDesktopTest : public ::testing::Test {
protected:
    InputMethodInserter inputMethod;
    FakeInserter fallback;
    FakeClipboard clipboard;
    FakeActiveWindow activeWindow;
    RecordingDiagnosticLog log;
    // fcitx5's Qt client keeps one input context per window: two windows, two contexts.
    QPlainTextEdit firstWindow;
    QPlainTextEdit secondWindow;
    QPlainTextEdit* first = &firstWindow;
    QPlainTextEdit* second = &secondWindow;
    // Declared last, so it is destroyed first, while the path, the fakes and the log it refers to
    // still exist. It is created in SetUp(), after the environment has been checked.
    std::unique_ptr<ChoosingInserter> inserter;

    void SetUp() override
    {
        // A failed assertion here ends SetUp(), and GoogleTest then skips the test body. Without
        // the add-on the tests would otherwise fail one by one on their timeouts.
        ASSERT_EQ(qgetenv("VOXMERE_FCITX5"), QByteArray("1"))
            << "needs fcitx5 with the add-on: VOXMERE_FCITX5_ADDON_DIR=<build>/src/fcitx5-addon "
               "scripts/headless-desktop.sh -- ctest …";
        ASSERT_EQ(qgetenv("QT_IM_MODULE"), QByteArray("fcitx"));
        inserter = std::make_unique<ChoosingInserter>(inputMethod, fallback, clipboard, activeWindow, log);
        ASSERT_TRUE(activate(firstWindow));
        ASSERT_TRUE(waitForFocusedContext());
    }

    static bool activate(QPlainTextEdit& edit)
    {
        edit.show();
        edit.activateWindow();
        edit.setFocus();
        return QTest::qWaitForWindowActive(&edit);
    }

    // The Qt side tells fcitx5 about focus asynchronously.
    bool waitForFocusedContext()
    {
        // No answer and no focused field both count as "not yet", and the question is asked again
        // until a field is named. Each try may run an event loop of its own inside answerOf().
        return QTest::qWaitFor([&] { return !focusedContextOf(inputMethod).value_or(QString()).isEmpty(); }, 5000);
    }

    bool logHas(const QString& part) const
    {
        const QStringList lines = log.lines();
        return std::any_of(lines.begin(), lines.end(), [&](const QString& line) { return line.contains(part); });
    }
};

TEST_F(InputMethodDesktopTest, DictationLandsExactlyWithPreeditFirstAndTheClipboardUntouched)
{
    EXPECT_EQ(inputMethod.availability(), InputMethodPath::Availability::Ready);
    EXPECT_EQ(focusedProgramOf(inputMethod), QStringLiteral("insert_im_desktop_tests"));
    inserter->beginDictation();
    inserter->showPreedit(QStringLiteral("今天天"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return preeditOf(*first) == QStringLiteral("今天天"); }, 3000))
        << preeditOf(*first).toStdString();
    EXPECT_TRUE(first->toPlainText().isEmpty()); // shown, not committed

    const QString text = QStringLiteral("今天天气很好😀\n第二行，tab\there");
    // The two leading spaces and the last line feed must be trimmed. The emoji, which takes two
    // UTF-16 units, the inner line feed and the tab have to arrive unchanged.
    EXPECT_EQ(insertAndWait(*inserter, QStringLiteral("  ") + text + QStringLiteral("\n"), false), std::nullopt);
    EXPECT_TRUE(QTest::qWaitFor([&] { return first->toPlainText() == text; }, 3000))
        << first->toPlainText().toStdString();
    // The commit takes the place of the pre-edit; no clearPreedit() was called here.
    EXPECT_TRUE(preeditOf(*first).isEmpty());
    EXPECT_TRUE(clipboard.texts.isEmpty());
    EXPECT_TRUE(fallback.insertions.empty());
    EXPECT_TRUE(logHas(QStringLiteral("insert strategy=input-method-commit result=committed characters=")));
}

TEST_F(InputMethodDesktopTest, ClearedPreeditLeavesNoTrace)
{
    // Text that was there before shows that neither drawing the pre-edit nor clearing it touches
    // the document.
    first->setPlainText(QStringLiteral("已有"));
    first->moveCursor(QTextCursor::End);
    inserter->beginDictation();
    inserter->showPreedit(QStringLiteral("你好"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return preeditOf(*first) == QStringLiteral("你好"); }, 3000));
    inserter->clearPreedit();
    EXPECT_TRUE(QTest::qWaitFor([&] { return preeditOf(*first).isEmpty(); }, 3000));
    EXPECT_EQ(first->toPlainText(), QStringLiteral("已有"));
}

TEST_F(InputMethodDesktopTest, FocusMovedToAnotherFieldCopiesInsteadAndSaysSo)
{
    QString failure;
    inserter->setOnPasteFailed([&](const QString& message) { failure = message; });
    inserter->beginDictation();
    inserter->showPreedit(QStringLiteral("你好"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return preeditOf(*first) == QStringLiteral("你好"); }, 3000));
    const QString before = focusedContextOf(inputMethod).value_or(QString());
    ASSERT_TRUE(activate(secondWindow));
    // An unanswered question counts as "unchanged" through value_or(before), so the wait ends when
    // fcitx5 really reports something other than the first field. Inserting earlier could still
    // find the old focus.
    ASSERT_TRUE(QTest::qWaitFor([&] { return focusedContextOf(inputMethod).value_or(before) != before; }, 3000));

    EXPECT_EQ(insertAndWait(*inserter, QStringLiteral("你好世界"), false), std::nullopt);
    // The message comes through the event loop after the insertion has been answered, so it has to
    // be waited for.
    EXPECT_TRUE(QTest::qWaitFor([&] { return failure == ChoosingInserter::focusChangedMessage; }, 3000));
    EXPECT_EQ(clipboard.texts, QStringList{QStringLiteral("你好世界")});
    QTest::qWait(100); // a commit, had there been one, would have arrived by now
    // Qt commits a field's pre-edit when its window loses the focus; the interim text is marked so
    // that it is dropped instead. (Qt's fcitx5 client then ignores updates for the window it left,
    // so the dropped pre-edit stays drawn there until that field's next input.)
    EXPECT_TRUE(first->toPlainText().isEmpty()) << first->toPlainText().toStdString();
    EXPECT_TRUE(second->toPlainText().isEmpty());
    EXPECT_TRUE(preeditOf(*second).isEmpty());
    EXPECT_TRUE(logHas(QStringLiteral("result=focus-changed copied=true")));
}

TEST_F(InputMethodDesktopTest, NoFocusedContextTakesTheClipboardPath)
{
    firstWindow.hide();
    // The comparison needs an actual answer with an empty name. nullopt is not equal to an empty
    // string, and it would lead to the reason "input method not available" instead of the one
    // checked below.
    ASSERT_TRUE(QTest::qWaitFor([&] { return focusedContextOf(inputMethod) == QString(); }, 3000));
    inserter->beginDictation();
    inserter->showPreedit(QStringLiteral("你好"));
    EXPECT_EQ(insertAndWait(*inserter, QStringLiteral("你好"), false), std::nullopt);
    ASSERT_EQ(fallback.insertions.size(), 1u);
    EXPECT_EQ(fallback.insertions[0].text, QStringLiteral("你好"));
    EXPECT_TRUE(logHas(QStringLiteral("result=not-used reason=no focused input context")));
}

TEST_F(InputMethodDesktopTest, AbsentFcitxTakesTheClipboardPathAtOnce)
{
    // The real session bus with a service name that nobody is expected to own, so the missing
    // service is found out over D-Bus itself and not through a fake.
    InputMethodInserter absent(QDBusConnection::sessionBus(), InputMethodInserter::defaultTimeout,
                               QStringLiteral("org.fcitx.Fcitx5.NotHere"));
    ChoosingInserter withoutFcitx(absent, fallback, clipboard, activeWindow, log);
    QElapsedTimer elapsed;
    elapsed.start();
    EXPECT_EQ(absent.availability(), InputMethodPath::Availability::NotRunning);
    withoutFcitx.beginDictation();
    withoutFcitx.showPreedit(QStringLiteral("你好"));
    EXPECT_EQ(insertAndWait(withoutFcitx, QStringLiteral("你好"), false), std::nullopt);
    // The clock runs from the availability check to the finished insertion, so none of the steps
    // may sit waiting for the missing service.
    EXPECT_LT(elapsed.elapsed(), 100);
    EXPECT_EQ(fallback.insertions.size(), 1u);
    EXPECT_TRUE(logHas(QStringLiteral("result=not-used reason=input method not available")));
}

// Stands in for an fcitx5 that hangs: it owns a name and takes every call to the add-on's object,
// answering only the ones it is told to and holding the rest for good.
class HoldingAddon final : public QDBusVirtualObject {
public:
    // Method name → the single string it is answered with; every other call is held.
    QHash<QString, QString> answers;
    QStringList held;

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (const auto answer = answers.constFind(message.member()); answer != answers.constEnd()) {
            connection.send(message.createReply(*answer));
        } else {
            // The names of the held calls let a test confirm which call the dictation was stuck
            // on.
            held << message.member();
        }
        // true tells Qt that the call has been dealt with, so no reply is sent. With false Qt
        // would return an error, and the caller would learn at once what it is meant to wait for.
        return true;
    }
};

// Whatever fcitx5 holds, the dictation takes the clipboard path once the path's deadline has
// passed, and the GUI thread's event loop keeps turning all the while.
TEST_F(InputMethodDesktopTest, HeldFcitxTakesTheClipboardPathAfterTheDeadlineWithoutHoldingTheLoop)
{
    struct Case {
        const char* name;
        QHash<QString, QString> answered;
        QString heldCall;
        QString reason;
    };
    // To hang at the commit, the second case has to answer the questions that come before it,
    // about the focused field and its program. The reason in the log must tell the two cases
    // apart.
    const Case cases[] = {
        {"everything held", {}, QStringLiteral("FocusedContext"), QStringLiteral("input method not available")},
        {"commit held",
         {{QStringLiteral("FocusedContext"), QStringLiteral("ctx")},
          {QStringLiteral("FocusedProgram"), QStringLiteral("gedit")}},
         QStringLiteral("Commit"),
         QStringLiteral("input method did not answer")},
    };
    const QString name = QStringLiteral("local.tarvek.VoxmereTest.Held");
    for (const Case& c : cases) {
        QDBusConnection other = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("held"));
        // The object lives on this same thread and receives calls while the event loop turns, so a
        // blocking call from the inserter would keep it from receiving anything.
        HoldingAddon addon;
        addon.answers = c.answered;
        ASSERT_TRUE(other.registerVirtualObject(InputMethodInserter::objectPath, &addon)) << c.name;
        ASSERT_TRUE(other.registerService(name)) << c.name;
        InputMethodInserter held(QDBusConnection::sessionBus(), 200ms, name);
        FakeInserter heldFallback;
        RecordingDiagnosticLog heldLog;
        ChoosingInserter heldInserter(held, heldFallback, clipboard, activeWindow, heldLog);
        int turns = 0;
        QTimer ticking;
        QObject::connect(&ticking, &QTimer::timeout, [&] { ++turns; });
        // At one tick every 10 ms, a 200 ms deadline leaves room for about twenty. The check below
        // asks for five, so a slow machine does not fail it.
        ticking.start(10);

        heldInserter.beginDictation();
        heldInserter.showPreedit(QStringLiteral("你好"));
        // Shared with the callback because a failed assertion can leave this scope before the
        // answer comes.
        auto answer = std::make_shared<std::optional<ErrorDescription>>();
        heldInserter.insert(QStringLiteral("你好"), false,
                            [answer](const ErrorDescription& error) { *answer = error; });
        EXPECT_FALSE(answer->has_value()) << c.name << ": insert() waited for fcitx5";
        ASSERT_TRUE(QTest::qWaitFor([&] { return answer->has_value(); }, 5000)) << c.name;

        EXPECT_EQ(**answer, std::nullopt) << c.name;
        EXPECT_TRUE(addon.held.contains(c.heldCall)) << c.name << ": " << addon.held.join(u' ').toStdString();
        // A loop that had waited for fcitx5 would not have run the timer until the answer.
        EXPECT_GE(turns, 5) << c.name;
        ASSERT_EQ(heldFallback.insertions.size(), 1u) << c.name;
        EXPECT_EQ(heldFallback.insertions[0].text, QStringLiteral("你好")) << c.name;
        EXPECT_TRUE(heldLog.lines().contains(
            QStringLiteral("insert strategy=input-method-commit result=not-used reason=%1; using clipboard")
                .arg(c.reason)))
            << c.name << "\n"
            << heldLog.lines().join(QLatin1Char('\n')).toStdString();
        // The next round registers the same name and path again. Dropping the connection by name
        // does not close it while "other" still refers to it, so both are given up explicitly
        // first.
        other.unregisterService(name);
        other.unregisterObject(InputMethodInserter::objectPath);
        QDBusConnection::disconnectFromBus(QStringLiteral("held"));
    }
}

// A name on the bus that answers nothing of ours: fcitx5 without the add-on, as far as we can tell.
TEST_F(InputMethodDesktopTest, FcitxWithoutTheAddonIsToldApart)
{
    QDBusConnection other = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("no-addon"));
    // The name is taken but no object is registered under it, so a call gets an error reply. That
    // is what separates AddonMissing from NotRunning, where the name has no owner.
    ASSERT_TRUE(other.registerService(QStringLiteral("local.tarvek.VoxmereTest.NoAddon")));
    InputMethodInserter withoutAddon(QDBusConnection::sessionBus(), 200ms,
                                     QStringLiteral("local.tarvek.VoxmereTest.NoAddon"));
    EXPECT_EQ(withoutAddon.availability(), InputMethodPath::Availability::AddonMissing);
    other.unregisterService(QStringLiteral("local.tarvek.VoxmereTest.NoAddon"));
    QDBusConnection::disconnectFromBus(QStringLiteral("no-addon"));
}

// Goes past InputMethodInserter to get the raw D-Bus reply, whose error name the path's own result
// does not carry. It blocks for up to two seconds, which is acceptable because fcitx5 is another
// process.
QDBusMessage callAddon(const QString& method, const QString& text)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        InputMethodInserter::serviceName, InputMethodInserter::objectPath, InputMethodInserter::interfaceName, method);
    // The second argument is the expected context. Left empty it names no field, and the limit
    // test below shows that such a commit is still accepted.
    call << text << QString();
    return QDBusConnection::sessionBus().call(call, QDBus::Block, 2000);
}

TEST_F(InputMethodDesktopTest, AddonRefusesEmptyOversizedAndControlText)
{
    struct Case {
        const char* name;
        QString text;
    };
    // The sizes sit just past the limit of 65536 bytes: 65537 ASCII letters, and 21846 characters
    // of three bytes each, 65538 in all. The second has far fewer characters than the limit, which
    // shows that UTF-8 bytes are counted.
    const Case refused[] = {
        {"empty", QString()},
        {"bell", QStringLiteral("a\u0007b")},
        {"carriage return", QStringLiteral("a\rb")},
        {"escape sequence", QStringLiteral("\u001b[31mred")},
        {"delete", QStringLiteral("a\u007f")},
        {"C1 next line", QStringLiteral("a\u0085b")},
        {"over 64 KiB", QString(64 * 1024 + 1, QLatin1Char('a'))},
        {"over 64 KiB in UTF-8", QString(21846, QChar(0x4e2d))}, // 65538 bytes
    };
    const QString invalidText = InputMethodInserter::interfaceName + QStringLiteral(".Error.InvalidText");
    for (const Case& c : refused) {
        for (const QString& method : {QStringLiteral("Commit"), QStringLiteral("SetPreedit")}) {
            if (method == QStringLiteral("SetPreedit") && c.text.isEmpty()) {
                continue; // an empty pre-edit is a clear
            }
            const QDBusMessage reply = callAddon(method, c.text);
            EXPECT_EQ(reply.type(), QDBusMessage::ErrorMessage) << c.name << " " << method.toStdString();
            EXPECT_EQ(reply.errorName(), invalidText) << c.name << " " << method.toStdString();
        }
        EXPECT_EQ(commitOf(inputMethod, c.text, QString()), InputMethodPath::CommitResult::Refused) << c.name;
    }
    // Gives wrongly accepted text time to reach the field, since its absence cannot be waited for.
    QTest::qWait(100);
    EXPECT_TRUE(first->toPlainText().isEmpty());
    EXPECT_TRUE(preeditOf(*first).isEmpty());

    // The limit itself, tabs and line feeds pass.
    const QString atLimit = QString(64 * 1024 - 2, QLatin1Char('a')) + QStringLiteral("\t\n");
    EXPECT_EQ(commitOf(inputMethod, atLimit, QString()), InputMethodPath::CommitResult::Committed);
    EXPECT_TRUE(QTest::qWaitFor([&] { return first->toPlainText() == atLimit; }, 3000));
}

} // namespace
