// The input-method path against a real fcitx5 running our add-on (scripts/headless-desktop.sh with
// VOXMERE_FCITX5_ADDON_DIR) and a real Qt text field that talks to it through QT_IM_MODULE=fcitx.

#include "FakePasteServices.h"
#include "insert/ChoosingInserter.h"
#include "insert/InputMethodInserter.h"
#include "support/fakes/PipelineFakes.h"
#include "support/fakes/RecordingDiagnosticLog.h"

#include <QApplication>
#include <QClipboard>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <gtest/gtest.h>
#include <memory>

namespace {

using namespace std::chrono_literals;

QString preeditOf(const QPlainTextEdit& edit)
{
    return edit.document()->firstBlock().layout()->preeditAreaText();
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
    std::unique_ptr<ChoosingInserter> inserter;

    void SetUp() override
    {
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
        return QTest::qWaitFor([&] { return !inputMethod.focusedContext().value_or(QString()).isEmpty(); }, 5000);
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
    EXPECT_EQ(inputMethod.focusedProgram(), QStringLiteral("insert_im_desktop_tests"));
    inserter->beginDictation();
    inserter->showPreedit(QStringLiteral("今天天"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return preeditOf(*first) == QStringLiteral("今天天"); }, 3000))
        << preeditOf(*first).toStdString();
    EXPECT_TRUE(first->toPlainText().isEmpty()); // shown, not committed

    const QString text = QStringLiteral("今天天气很好😀\n第二行，tab\there");
    EXPECT_EQ(inserter->insert(QStringLiteral("  ") + text + QStringLiteral("\n"), false), std::nullopt);
    EXPECT_TRUE(QTest::qWaitFor([&] { return first->toPlainText() == text; }, 3000))
        << first->toPlainText().toStdString();
    EXPECT_TRUE(preeditOf(*first).isEmpty());
    EXPECT_TRUE(clipboard.texts.isEmpty());
    EXPECT_TRUE(fallback.insertions.empty());
    EXPECT_TRUE(logHas(QStringLiteral("insert strategy=input-method-commit result=committed characters=")));
}

TEST_F(InputMethodDesktopTest, ClearedPreeditLeavesNoTrace)
{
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
    const QString before = inputMethod.focusedContext().value_or(QString());
    ASSERT_TRUE(activate(secondWindow));
    ASSERT_TRUE(QTest::qWaitFor([&] { return inputMethod.focusedContext().value_or(before) != before; }, 3000));

    EXPECT_EQ(inserter->insert(QStringLiteral("你好世界"), false), std::nullopt);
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
    ASSERT_TRUE(QTest::qWaitFor([&] { return inputMethod.focusedContext() == QString(); }, 3000));
    inserter->beginDictation();
    inserter->showPreedit(QStringLiteral("你好"));
    EXPECT_EQ(inserter->insert(QStringLiteral("你好"), false), std::nullopt);
    ASSERT_EQ(fallback.insertions.size(), 1u);
    EXPECT_EQ(fallback.insertions[0].text, QStringLiteral("你好"));
    EXPECT_TRUE(logHas(QStringLiteral("result=not-used reason=no focused input context")));
}

TEST_F(InputMethodDesktopTest, AbsentFcitxTakesTheClipboardPathAtOnce)
{
    InputMethodInserter absent(QDBusConnection::sessionBus(), InputMethodInserter::defaultTimeout,
                               QStringLiteral("org.fcitx.Fcitx5.NotHere"));
    ChoosingInserter withoutFcitx(absent, fallback, clipboard, activeWindow, log);
    QElapsedTimer elapsed;
    elapsed.start();
    EXPECT_EQ(absent.availability(), InputMethodPath::Availability::NotRunning);
    withoutFcitx.beginDictation();
    withoutFcitx.showPreedit(QStringLiteral("你好"));
    EXPECT_EQ(withoutFcitx.insert(QStringLiteral("你好"), false), std::nullopt);
    EXPECT_LT(elapsed.elapsed(), 100);
    EXPECT_EQ(fallback.insertions.size(), 1u);
    EXPECT_TRUE(logHas(QStringLiteral("result=not-used reason=input method not available")));
}

// A name on the bus that answers nothing of ours: fcitx5 without the add-on, as far as we can tell.
TEST_F(InputMethodDesktopTest, FcitxWithoutTheAddonIsToldApart)
{
    QDBusConnection other = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("no-addon"));
    ASSERT_TRUE(other.registerService(QStringLiteral("local.tarvek.VoxmereTest.NoAddon")));
    InputMethodInserter withoutAddon(QDBusConnection::sessionBus(), 200ms,
                                     QStringLiteral("local.tarvek.VoxmereTest.NoAddon"));
    EXPECT_EQ(withoutAddon.availability(), InputMethodPath::Availability::AddonMissing);
    other.unregisterService(QStringLiteral("local.tarvek.VoxmereTest.NoAddon"));
    QDBusConnection::disconnectFromBus(QStringLiteral("no-addon"));
}

QDBusMessage callAddon(const QString& method, const QString& text)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        InputMethodInserter::serviceName, InputMethodInserter::objectPath, InputMethodInserter::interfaceName, method);
    call << text << QString();
    return QDBusConnection::sessionBus().call(call, QDBus::Block, 2000);
}

TEST_F(InputMethodDesktopTest, AddonRefusesEmptyOversizedAndControlText)
{
    struct Case {
        const char* name;
        QString text;
    };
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
        EXPECT_EQ(inputMethod.commit(c.text, QString()), InputMethodPath::CommitResult::Refused) << c.name;
    }
    QTest::qWait(100);
    EXPECT_TRUE(first->toPlainText().isEmpty());
    EXPECT_TRUE(preeditOf(*first).isEmpty());

    // The limit itself, tabs and line feeds pass.
    const QString atLimit = QString(64 * 1024 - 2, QLatin1Char('a')) + QStringLiteral("\t\n");
    EXPECT_EQ(inputMethod.commit(atLimit, QString()), InputMethodPath::CommitResult::Committed);
    EXPECT_TRUE(QTest::qWaitFor([&] { return first->toPlainText() == atLimit; }, 3000));
}

} // namespace
