// The longest time the GUI thread's event loop cannot answer during whole dictations: press, speak,
// release, recognise, insert into another program and, with "粘贴后恢复剪贴板" on, the clipboard
// restore. The pipeline is the program's own (coordinator, recorder on the sound server, recogniser
// against the local substitute over TLS, input-method and clipboard inserters, history, card); the
// parties outside it are real or stand in for a misbehaving one, per case:
//   fcitx5                 the real fcitx5 with our add-on, the target field is its client
//   held-fcitx5            a stand-in that owns org.fcitx.Fcitx5 and never answers (run it on a
//                          session bus of its own: dbus-run-session -- bench_dictation_stall …)
//   silent-clipboard-owner an X client owns CLIPBOARD and never answers a request for it
// The floor is the same probe on the idle loop of the same process, before the dictations.
// Run inside the headless desktop; prints one JSON object.
#include "EventLoopProbe.h"
#include "app/AppCoordinator.h"
#include "app/CompositeHotkeySource.h"
#include "asr/DoubaoASRClient.h"
#include "audio/AudioRecorder.h"
#include "audio/SoundServerConnection.h"
#include "history/HistoryStore.h"
#include "insert/ChoosingInserter.h"
#include "insert/InputMethodInserter.h"
#include "insert/QtClipboardWriter.h"
#include "insert/TextInserter.h"
#include "insert/X11ActiveWindowClass.h"
#include "insert/XTestKeystrokePoster.h"
#include "polish/ConservativePolishRule.h"
#include "polish/DoubaoPolishClient.h"
#include "support/TestCertificateAuthority.h"
#include "support/fakes/PipelineFakes.h"
#include "ui/OverlayController.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

// Drives whole dictations through a real AppCoordinator and reports the longest event-loop stall
// of each. main starts the helper processes first, since the recogniser's port goes into the
// endpoint setting and the target field must have focus, then builds the pipeline, samples the
// idle loop and runs the rounds. A round calls the hotkey handlers, waits until the target's
// output holds this transcript once more, and then reads the probe. All waiting is done in nested
// event loops on the GUI thread, so the pipeline, the helpers' output and the probe keep running
// meanwhile.
const QString transcript = QStringLiteral("今天天气很好");

// Waits in a running event loop (never a sleep: the probe would count it as a stall).
void pause(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Checks the condition every 5 ms until it holds or boundMs has passed. The result is a last call
// of done, not the reason the loop ended, so a condition met right at the limit still counts as
// success. done runs repeatedly on this thread and should be cheap while the probe is measuring.
bool waitUntil(const std::function<bool()>& done, int boundMs)
{
    if (done()) {
        return true;
    }
    QEventLoop loop;
    QTimer check;
    check.setInterval(5);
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done()) {
            loop.quit();
        }
    });
    // The loop is the timer's receiver, so when the condition is met early the pending timeout
    // goes away with it.
    QTimer::singleShot(boundMs, &loop, &QEventLoop::quit);
    check.start();
    loop.exec();
    return done();
}

// A helper program whose standard output is read line by line as it comes.
class Helper {
public:
    // True means only that the process was launched; callers use waitForLine to learn that it is
    // ready. The wait here blocks the thread, which is harmless because helpers are started before
    // the probe exists.
    bool start(const QString& program, const QStringList& arguments,
               const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
    {
        m_process.setProcessEnvironment(environment);
        // The helper's errors appear on this program's stderr, while its stdout stays captured for
        // the line protocol.
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, &m_process, [this] {
            // A read may end in the middle of a line: "PORT 40" followed by "123\n" must become
            // the single line "PORT 40123", so the tail waits in m_partial for the next read.
            m_partial += m_process.readAllStandardOutput();
            qsizetype end = 0;
            while ((end = m_partial.indexOf('\n')) >= 0) {
                m_lines.append(QString::fromUtf8(m_partial.left(end)));
                m_partial.remove(0, end + 1);
            }
        });
        m_process.start(program, arguments);
        return m_process.waitForStarted(10000);
    }
    // Closing the helper's stdin is the request to exit; one that is still running after 3 s is
    // killed. This also happens when main returns early with an error, so no helper is left
    // behind.
    ~Helper()
    {
        if (m_process.state() == QProcess::NotRunning) {
            return;
        }
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }
    // Searches from the newest line back, because a helper may print the same prefix again with
    // newer content. Returns a null string when nothing matches.
    QString lastLineStartingWith(const QString& prefix) const
    {
        for (auto line = m_lines.rbegin(); line != m_lines.rend(); ++line) {
            if (line->startsWith(prefix)) {
                return *line;
            }
        }
        return {};
    }
    qsizetype countStartingWith(const QString& prefix) const
    {
        return std::count_if(m_lines.begin(), m_lines.end(), [&](const QString& l) { return l.startsWith(prefix); });
    }
    // Counts all lines since the helper started, so lines that have already arrived satisfy it at
    // once. To wait for a fresh line, take countStartingWith beforehand and pass that number plus
    // one.
    bool waitForLine(const QString& prefix, qsizetype count = 1, int boundMs = 10000)
    {
        return waitUntil([&] { return countStartingWith(prefix) >= count; }, boundMs);
    }
    void write(const QByteArray& line) { m_process.write(line); }

private:
    QProcess m_process;
    QStringList m_lines;
    QByteArray m_partial;
};

// Asks the input-method service which context has the focus. An error reply, a timeout after 1 s
// and a reply without arguments all give an empty string, which the caller treats as "not yet".
QString focusedInputContext()
{
    QDBusMessage call =
        QDBusMessage::createMethodCall(InputMethodInserter::serviceName, InputMethodInserter::objectPath,
                                       InputMethodInserter::interfaceName, QStringLiteral("FocusedContext"));
    // Without this the bus could launch the service just because it was asked.
    call.setAutoStartService(false);
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 1000);
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
               ? reply.arguments().at(0).toString()
               : QString();
}

// Returns the exit code instead of calling exit, so that main unwinds and the Helper destructors
// stop their processes.
int fail(const char* why)
{
    std::fprintf(stderr, "bench_dictation_stall: %s\n", why);
    return 1;
}

// Which way the text went, from the log lines of one dictation.
QString insertionPath(const QStringList& lines)
{
    // Keeps the log's order; the result is empty if no line matches.
    QStringList path;
    for (const QString& line : lines) {
        if (line.startsWith(QStringLiteral("insert strategy=")) || line.startsWith(QStringLiteral("clipboard ")) ||
            line.startsWith(QStringLiteral("paste posted"))) {
            path << line;
        }
    }
    return path.join(QStringLiteral(" | "));
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QString caseName = QStringLiteral("fcitx5");
    int dictations = 5;
    const QStringList arguments = app.arguments();
    // Options are read as name and value pairs: an unknown pair is skipped, and a last name
    // without a value is ignored.
    for (qsizetype i = 1; i + 1 < arguments.size(); i += 2) {
        if (arguments[i] == QStringLiteral("--case")) {
            caseName = arguments[i + 1];
        } else if (arguments[i] == QStringLiteral("--dictations")) {
            // Text that is not a number converts to 0 and is raised to 1, so at least one
            // dictation is counted.
            dictations = std::max(1, arguments[i + 1].toInt());
        }
    }
    const bool withFcitx5 = caseName == QStringLiteral("fcitx5");
    const bool heldFcitx5 = caseName == QStringLiteral("held-fcitx5");
    const bool silentOwner = caseName == QStringLiteral("silent-clipboard-owner");
    if (!withFcitx5 && !heldFcitx5 && !silentOwner) {
        return fail("--case is one of fcitx5, held-fcitx5, silent-clipboard-owner");
    }

    const TestCertificateAuthority& authority = TestCertificateAuthority::instance();
    if (!authority.isValid()) {
        return fail("openssl could not make the test certificates");
    }
    // Has to happen before the recogniser client connects, since the substitute serves TLS with a
    // certificate from this authority.
    authority.trustInDefaultConfiguration();
    Helper recogniser;
    // The option to exit at end of input pairs with the Helper destructor, which closes stdin.
    if (!recogniser.start(QStringLiteral(VOXMERE_ASR_SUBSTITUTE),
                          {QStringLiteral("--cert"), authority.serverCertificatePath(), QStringLiteral("--key"),
                           authority.serverKeyPath(), QStringLiteral("--exit-on-stdin-eof"),
                           QStringLiteral("--transcript"), transcript}) ||
        !recogniser.waitForLine(QStringLiteral("PORT "))) {
        return fail("the recognition substitute did not start");
    }
    // The prefix "PORT " is five characters long, so mid(5) leaves the number.
    const QString endpoint = QStringLiteral("wss://localhost:%1/api/v3/sauc/bigmodel_async")
                                 .arg(recogniser.lastLineStartingWith(QStringLiteral("PORT ")).mid(5));

    Helper heldInputMethod;
    if (heldFcitx5 && (!heldInputMethod.start(QStringLiteral(VOXMERE_HELD_INPUT_METHOD), {}) ||
                       !heldInputMethod.waitForLine(QStringLiteral("ready")))) {
        return fail("the held input-method stand-in did not start (run it on a bus without fcitx5)");
    }
    Helper clipboardOwner;
    if (silentOwner && !clipboardOwner.start(QStringLiteral(VOXMERE_SILENT_CLIPBOARD_OWNER), {})) {
        return fail("the silent clipboard owner did not start");
    }

    // The program dictated into: a field of another process, through fcitx5 where that runs.
    QProcessEnvironment targetEnvironment = QProcessEnvironment::systemEnvironment();
    if (withFcitx5) {
        targetEnvironment.insert(QStringLiteral("QT_IM_MODULE"), QStringLiteral("fcitx"));
    } else {
        // Drops a value inherited from the desktop, which would otherwise choose an input method
        // for the target in cases meant to run without one.
        targetEnvironment.remove(QStringLiteral("QT_IM_MODULE"));
    }
    Helper target;
    if (!target.start(QStringLiteral(VOXMERE_PASTE_TARGET), {}, targetEnvironment) ||
        !target.waitForLine(QStringLiteral("READY:"))) {
        return fail("the paste target did not start");
    }
    // A window that is up need not have a focused input context yet, so this polls the service.
    // Each call may block for up to 1 s, which is acceptable only because nothing is being
    // measured yet.
    if (withFcitx5 && !waitUntil([] { return !focusedInputContext().isEmpty(); }, 10000)) {
        return fail("fcitx5 with the add-on reports no focused field (run with VOXMERE_FCITX5_ADDON_DIR)");
    }
    pause(500); // the target's focus settles

    // From here on, declaration order is lifetime order: objects are declared before those they
    // are passed to, and so are destroyed after them.
    RecordingDiagnosticLog log;
    SystemClock clock;
    FakeSettings settings;
    settings.hotkeyChoice = HotkeyChoice::RightAlt;
    settings.endpointValue = endpoint;
    settings.polishConfigured = false;
    SoundServerConnection soundServer;
    AudioRecorder recorder(soundServer);
    DoubaoASRClient recognizer(log);
    DoubaoPolishClient polisher;
    ConservativePolishRule polishRule;
    QtClipboardWriter clipboard;
    XTestKeystrokePoster keystrokes;
    X11ActiveWindowClass activeWindow;
    TextInserter clipboardInserter(clipboard, keystrokes, activeWindow, log);
    // Puts the restore inside the measured work; the pause at the end of each round leaves time
    // for it.
    clipboardInserter.setRestoreClipboard(true);
    InputMethodInserter inputMethod;
    ChoosingInserter inserter(inputMethod, clipboardInserter, clipboard, activeWindow, log);
    QTemporaryDir historyRoot;
    HistoryStore history(historyRoot.path(), log, clock);
    FakeVocabulary vocabulary;
    OverlayController overlay;
    CompositeHotkeySource hotkey;
    FakeMicrophonePermission microphone;
    FakeStatusIndicator status;
    // Built last and therefore destroyed first, while the components handed to it still exist.
    AppCoordinator coordinator(CoordinatorComponents{{settings,
                                                      recorder,
                                                      recognizer,
                                                      polisher,
                                                      polishRule,
                                                      inserter,
                                                      history,
                                                      vocabulary,
                                                      microphone,
                                                      log,
                                                      clock,
                                                      {}},
                                                     overlay,
                                                     hotkey,
                                                     status});

    EventLoopProbe probe;
    pause(500);
    // The value is discarded: it covers the time in which start-up work was still settling. The 3
    // s that follow give the idle floor.
    probe.takeLongestMs();
    pause(3000);
    const double idleMs = probe.takeLongestMs();

    // Includes the uncounted first round, because the target's field keeps the text of all rounds:
    // with 5 dictations it reaches 6.
    int delivered = 0;
    QJsonArray stalls;
    QJsonArray paths;
    double longest = 0.0;
    // The first dictation pays for what is done once (the card's first showing); it is not counted.
    for (int round = 0; round <= dictations; ++round) {
        // A paste in the previous round makes this process the clipboard owner, so the silent
        // client has to take it back before each dictation.
        if (silentOwner) {
            // Taken before the request is written, so that replies from earlier rounds are not
            // mistaken for this one: in the second round it is 1, and the wait is for 2.
            const qsizetype owned = clipboardOwner.countStartingWith(QStringLiteral("owned"));
            clipboardOwner.write("own\n");
            // Two conditions, because the helper can report ownership before this process has
            // handled the event that tells it the clipboard is lost.
            if (!clipboardOwner.waitForLine(QStringLiteral("owned"), owned + 1) ||
                !waitUntil([&] { return !clipboard.ownsClipboard(); }, 5000)) {
                return fail("the silent clipboard owner could not take the clipboard");
            }
        }
        const qsizetype linesBefore = log.lines().size();
        // Clears what preparing the round caused, so taking over the clipboard does not count as a
        // stall of the dictation.
        probe.takeLongestMs();
        // Calls the handler directly instead of going through a hotkey source; the pause after it
        // is the 1.2 s of speech.
        coordinator.handleHotkeyPressed();
        pause(1200);
        coordinator.handleHotkeyReleased();
        ++delivered;
        const bool arrived = waitUntil(
            [&] {
                // Both parts are needed: an idle state alone does not show that the text arrived,
                // and the text may arrive while the coordinator is still finishing. The newest
                // TEXT line must contain the transcript as often as dictations were made.
                return coordinator.state() == DictationState::Idle &&
                       target.lastLineStartingWith(QStringLiteral("TEXT:")).count(transcript) >= delivered;
            },
            20000);
        // The clipboard restore comes a second after the paste.
        pause(1500);
        // Read after the pause so that the restore is covered, and before the log is processed so
        // that this program's own work is not.
        const double stall = probe.takeLongestMs();
        const QStringList lines = log.lines().mid(linesBefore);
        if (!arrived) {
            std::fprintf(stderr, "bench_dictation_stall: dictation %d did not arrive; log:\n%s\n", round,
                         qPrintable(lines.join(QLatin1Char('\n'))));
            return 1;
        }
        // The check above applies to the first round too: a failed warm-up ends the run instead of
        // passing unnoticed.
        if (round == 0) {
            continue;
        }
        longest = std::max(longest, stall);
        stalls.append(stall);
        // Added together with the stall, so equal positions in the two arrays describe the same
        // dictation.
        paths.append(insertionPath(lines));
    }

    const QJsonObject result{{QStringLiteral("case"), caseName},
                             {QStringLiteral("dictations"), dictations},
                             {QStringLiteral("longest_stall_ms"), longest},
                             {QStringLiteral("stall_per_dictation_ms"), stalls},
                             {QStringLiteral("idle_longest_stall_ms"), idleMs},
                             {QStringLiteral("insertion"), paths}};
    std::puts(QJsonDocument(result).toJson(QJsonDocument::Compact).constData());
    return 0;
}
