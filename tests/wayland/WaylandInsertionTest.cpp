// The Wayland clipboard, paste keys and focused-window services against a real compositor
// (headless sway), with wl-paste / wl-copy as the other programs and a native Wayland Qt line edit
// as the window the text is pasted into.

#include "insert/TextInserter.h"
#include "support/InsertAnswer.h"
#include "support/LineProcess.h"
#include "support/fakes/RecordingDiagnosticLog.h"
#include "wayland/WaylandActiveWindowClass.h"
#include "wayland/WaylandClipboardWriter.h"
#include "wayland/WaylandConnection.h"
#include "wayland/WaylandDesktop.h"
#include "wayland/WaylandKeystrokePoster.h"

#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

namespace {

const QString dictated = QStringLiteral("声笺：你好，世界！Wayland 粘贴测试");

class WaylandInsertion : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!WaylandDesktop::isAvailable()) {
            GTEST_SKIP() << "needs scripts/headless-wayland.sh";
        }
        // The wlroots protocols, read back through sway's window tree; KDE and GNOME meet the
        // clipboard and keys end to end (DesktopDictationTest).
        if (WaylandDesktop::desktop() != WaylandDesktop::Desktop::Sway) {
            GTEST_SKIP() << "the wlroots protocols are tested on sway";
        }
    }

    // Opens our own connection, with the named protocols kept out of use.
    std::unique_ptr<WaylandConnection> connect(QList<QByteArray> hidden = {})
    {
        auto connection = std::make_unique<WaylandConnection>();
        connection->setHiddenInterfaces(std::move(hidden));
        EXPECT_TRUE(connection->open());
        return connection;
    }

    // Starts the paste target and waits until its line edit has the keyboard focus.
    bool startTarget(LineProcess& target, const QString& appId)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
        if (!target.start(QStringLiteral(VOXMERE_WAYLAND_PASTE_TARGET), {QStringLiteral("--app-id"), appId},
                          environment)) {
            return false;
        }
        if (target.waitForLine([](const QString& line) { return line == QLatin1String("FOCUS"); }, 15000).isEmpty()) {
            return false;
        }
        return QTest::qWaitFor([&appId] { return WaylandDesktop::focusedWindow() == appId; }, 5000);
    }
};

TEST_F(WaylandInsertion, ClipboardIsSetWithoutFocusAndReadInEveryTextType)
{
    const auto connection = connect();
    WaylandClipboardWriter clipboard(*connection);
    ASSERT_TRUE(clipboard.isAvailable());

    clipboard.setText(dictated);
    EXPECT_TRUE(clipboard.ownsClipboard());
    const quint64 afterOurCopy = clipboard.clipboardChangeCount();
    for (const QByteArray& type : WaylandClipboardWriter::textMimeTypes()) {
        SCOPED_TRACE(type.toStdString());
        EXPECT_EQ(WaylandDesktop::readClipboard(QString::fromLatin1(type)), std::optional(dictated.toUtf8()));
    }
    // Readers do not change the clipboard.
    EXPECT_EQ(clipboard.clipboardChangeCount(), afterOurCopy);
    EXPECT_TRUE(clipboard.ownsClipboard());

    // Another program copies: the text is no longer ours to paste.
    ASSERT_TRUE(WaylandDesktop::copyFromOtherProgram(QStringLiteral("别的程序")));
    ASSERT_TRUE(QTest::qWaitFor([&clipboard] { return !clipboard.ownsClipboard(); }, 5000));
    EXPECT_GT(clipboard.clipboardChangeCount(), afterOurCopy);
    EXPECT_EQ(WaylandDesktop::readClipboard(QStringLiteral("text/plain")), std::optional(QByteArray("别的程序")));
}

TEST_F(WaylandInsertion, ANewerCopyOfOursReplacesTheOlderOne)
{
    const auto connection = connect();
    WaylandClipboardWriter clipboard(*connection);
    clipboard.setText(QStringLiteral("第一次"));
    const quint64 first = clipboard.clipboardChangeCount();
    clipboard.setText(QStringLiteral("第二次"));
    EXPECT_GT(clipboard.clipboardChangeCount(), first);
    EXPECT_TRUE(clipboard.ownsClipboard());
    EXPECT_EQ(WaylandDesktop::readClipboard(QStringLiteral("text/plain;charset=utf-8")),
              std::optional(QStringLiteral("第二次").toUtf8()));
}

TEST_F(WaylandInsertion, AReaderThatStopsEarlyDoesNotHarmUsOrTheNextReader)
{
    const auto connection = connect();
    WaylandClipboardWriter clipboard(*connection);
    // Far more than a pipe holds, so the reader goes away while we are still writing.
    const QString large = QString(QStringLiteral("长文本")).repeated(200000);
    clipboard.setText(large);
    QProcess reader;
    reader.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("wl-paste --no-newline | head -c 9")});
    ASSERT_TRUE(QTest::qWaitFor([&reader] { return reader.state() == QProcess::NotRunning; }, 10000));
    EXPECT_EQ(reader.readAllStandardOutput(), QStringLiteral("长文本").toUtf8());
    // Still running (no SIGPIPE), still the owner, and the next reader gets every byte.
    EXPECT_TRUE(clipboard.ownsClipboard());
    EXPECT_EQ(WaylandDesktop::readClipboard(QStringLiteral("text/plain;charset=utf-8")), std::optional(large.toUtf8()));
}

TEST_F(WaylandInsertion, WithoutDataControlTheClipboardIsNotClaimed)
{
    const auto connection = connect({QByteArrayLiteral("zwlr_data_control_manager_v1")});
    EXPECT_FALSE(connection->protocols().canSetClipboard());
    WaylandClipboardWriter clipboard(*connection);
    EXPECT_FALSE(clipboard.isAvailable());
    const quint64 before = clipboard.clipboardChangeCount();
    clipboard.setText(dictated);
    // Never taken for a clipboard that holds the text: a paste after this is not posted.
    EXPECT_FALSE(clipboard.ownsClipboard());
    EXPECT_GT(clipboard.clipboardChangeCount(), before);
}

// The whole clipboard path of a dictation: the focused window's app id decides the strategy, the
// clipboard gets the text, the virtual keyboard pastes.
struct PasteCase {
    const char* name;
    QString appId;
    QString text;
    QString expectedField; // what the line edit shows afterwards ("" when the paste is a key only)
    QString expectedKey;   // the key combination the target saw
    QString expectedStrategy;

    friend void PrintTo(const PasteCase& c, std::ostream* os) { *os << c.name; }
};

class WaylandPaste : public WaylandInsertion, public ::testing::WithParamInterface<PasteCase> {};

TEST_P(WaylandPaste, TextArrivesInTheFocusedNativeWindow)
{
    const PasteCase& c = GetParam();
    const auto connection = connect();
    WaylandClipboardWriter clipboard(*connection);
    WaylandKeystrokePoster keys(*connection);
    WaylandActiveWindowClass activeWindow(*connection);
    ASSERT_TRUE(keys.isAvailable());
    ASSERT_TRUE(activeWindow.isAvailable());
    RecordingDiagnosticLog log;
    TextInserter inserter(clipboard, keys, activeWindow, log, PasteDelays{std::chrono::milliseconds(0), {}});
    std::optional<QString> failure;
    inserter.setOnPasteFailed([&failure](const QString& message) { failure = message; });

    LineProcess target;
    ASSERT_TRUE(startTarget(target, c.appId)) << target.standardError().toStdString();
    EXPECT_EQ(activeWindow.activeWindowClass(), c.appId);

    EXPECT_EQ(insertAndWait(inserter, c.text, false), std::nullopt);
    const QString key = target.waitForLineStartingWith(QStringLiteral("KEY:"), 10000);
    EXPECT_EQ(key, QStringLiteral("KEY:") + c.expectedKey) << target.standardError().toStdString();
    if (!c.expectedField.isEmpty()) {
        EXPECT_EQ(target.waitForLine(
                      [&c](const QString& line) { return line == QStringLiteral("TEXT:") + c.expectedField; }, 10000),
                  QStringLiteral("TEXT:") + c.expectedField)
            << target.lines().join(u'\n').toStdString();
    }
    EXPECT_FALSE(failure.has_value()) << failure.value_or(QString()).toStdString();
    const QStringList lines = log.lines();
    EXPECT_TRUE(lines.contains(QStringLiteral("paste posted strategy=%1 result=true pasteboardChangeCount=%2")
                                   .arg(c.expectedStrategy)
                                   .arg(clipboard.clipboardChangeCount())))
        << lines.join(u'\n').toStdString();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&c](const QString& line) {
        return line.startsWith(
            QStringLiteral("paste scheduled strategy=%1 frontmost=%2 ").arg(c.expectedStrategy, c.appId));
    })) << lines.join(u'\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Strategies, WaylandPaste,
    ::testing::Values(PasteCase{"PlainWindowGetsControlV", QStringLiteral("voxmere-wayland-paste-target"), dictated,
                                dictated, QStringLiteral("Ctrl+V"), QStringLiteral("local-command-v")},
                      // A terminal (by app id) pastes with Control+Shift+V, which a line edit takes as a key only.
                      PasteCase{"TerminalGetsControlShiftV", QStringLiteral("foot"), QStringLiteral("第一行\n第二行"),
                                QString(), QStringLiteral("Ctrl+Shift+V"), QStringLiteral("terminal-control-shift-v")}),
    [](const ::testing::TestParamInfo<PasteCase>& caseInfo) { return std::string(caseInfo.param.name); });

TEST_F(WaylandInsertion, TerminalTextIsOneLineOnTheClipboard)
{
    const auto connection = connect();
    WaylandClipboardWriter clipboard(*connection);
    WaylandKeystrokePoster keys(*connection);
    WaylandActiveWindowClass activeWindow(*connection);
    RecordingDiagnosticLog log;
    TextInserter inserter(clipboard, keys, activeWindow, log, PasteDelays{std::chrono::milliseconds(0), {}});
    LineProcess target;
    ASSERT_TRUE(startTarget(target, QStringLiteral("foot")));
    EXPECT_EQ(insertAndWait(inserter, QStringLiteral("第一行\n第二行"), false), std::nullopt);
    EXPECT_EQ(WaylandDesktop::readClipboard(QStringLiteral("text/plain;charset=utf-8")),
              std::optional(QStringLiteral("第一行 第二行").toUtf8()));
}

TEST_F(WaylandInsertion, WithoutVirtualKeyboardThePasteIsReportedNotPostedAndTheTextStaysCopied)
{
    const auto connection = connect({QByteArrayLiteral("zwp_virtual_keyboard_manager_v1")});
    WaylandClipboardWriter clipboard(*connection);
    WaylandKeystrokePoster keys(*connection);
    WaylandActiveWindowClass activeWindow(*connection);
    EXPECT_FALSE(keys.isAvailable());
    RecordingDiagnosticLog log;
    TextInserter inserter(clipboard, keys, activeWindow, log, PasteDelays{std::chrono::milliseconds(0), {}});
    std::optional<QString> failure;
    inserter.setOnPasteFailed([&failure](const QString& message) { failure = message; });

    EXPECT_EQ(insertAndWait(inserter, dictated, false), std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([&failure] { return failure.has_value(); }, 5000));
    EXPECT_EQ(*failure, QStringLiteral("无法模拟粘贴按键；文字已复制，可手动粘贴。"));
    const QStringList lines = log.lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const QString& line) {
        return line.startsWith(QStringLiteral("paste posted strategy=local-command-v result=false"));
    })) << lines.join(u'\n').toStdString();
    EXPECT_EQ(WaylandDesktop::readClipboard(QStringLiteral("text/plain;charset=utf-8")),
              std::optional(dictated.toUtf8()));
}

TEST_F(WaylandInsertion, WithoutToplevelListTheWindowIsUnknown)
{
    const auto connection = connect({QByteArrayLiteral("zwlr_foreign_toplevel_manager_v1")});
    WaylandActiveWindowClass activeWindow(*connection);
    EXPECT_FALSE(activeWindow.isAvailable());
    LineProcess target;
    ASSERT_TRUE(startTarget(target, QStringLiteral("foot")));
    EXPECT_EQ(activeWindow.activeWindowClass(), QString());
}

} // namespace
