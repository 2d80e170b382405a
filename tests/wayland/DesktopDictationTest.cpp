// Whole dictations with the real program on each real desktop the Wayland suite runs on (sway, KDE
// Plasma 5.27, GNOME 43). voxmere runs as the session starts it (no Qt platform forced: its windows
// go through XWayland); the user starts and ends a dictation the way that desktop offers it —
// sway: key bindings running `voxmere --press` / `--release`; KDE: the shortcut KDE bound through
// the GlobalShortcuts portal; GNOME: a custom shortcut (gsd-media-keys) running `voxmere --toggle`
// — typed on the desktop's keyboard; speech goes into the virtual microphone; and the recognised
// text (Chinese, a line break and an emoji) must arrive exactly in a native Wayland window (Qt and
// GTK 4), as one line in the desktop's own terminal, and nowhere when the focus moved during the
// recording. The card never takes the focus from the window dictated into. GNOME's question about
// remote interaction is answered through the accessibility bus as a person would.
//
// Runs unprivileged inside scripts/headless-wayland.sh [--desktop kde|gnome] started as root. The
// recogniser substitute listens on a port of localhost named by the endpoint setting, with a
// certificate from the CA the harness has the machine trust for the run: voxmere verifies it like
// any other. No Ark key is stored, so nothing is polished.

#include "app/FileDiagnosticLog.h"
#include "support/LineProcess.h"
#include "support/TestEnvironment.h"
#include "wayland/DesktopPrograms.h"
#include "wayland/WaylandDesktop.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <gtest/gtest.h>
#include <iostream>
#include <optional>

namespace {

using WaylandDesktop::Desktop;

// Bounds on a hung run, never protocol timeouts: every wait ends as soon as its condition holds.
constexpr int startBoundMs = 20000;
constexpr int pipelineBoundMs = 30000;
constexpr int speechBoundMs = 20000;
// How long a held shortcut stays down: the spoken phrase (about two seconds) fits with room.
constexpr int holdMs = 6000;

const QString doubaoKey = QStringLiteral("desktop-e2e-doubao-key-41b7c2");
const QString transcript = QStringLiteral("声笺在 Wayland 里听写：今天天气很好\n第二行带一个表情🎉");
// What a terminal receives: one line, so nothing runs before the user presses Enter.
const QString terminalLine = QStringLiteral("声笺在 Wayland 里听写：今天天气很好 第二行带一个表情🎉");
const QString spokenPhrase = QStringLiteral("Voxmere takes dictation.");
const QString qtTargetId = QStringLiteral("voxmere-wayland-paste-target");
// GNOME: the custom shortcut a user would add in Settings → Keyboard.
const QString gnomeShortcutPath =
    QStringLiteral("/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/voxmere/");

// A string as gsettings reads a GVariant text.
QString gvariantString(QString text)
{
    text.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('"'), QLatin1String("\\\""));
    return QLatin1Char('"') + text + QLatin1Char('"');
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Runs a program to its end; its standard output, or nothing when it failed.
std::optional<QString> run(const QString& program, const QStringList& arguments, const QByteArray& input = {})
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted(startBoundMs)) {
        return std::nullopt;
    }
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(startBoundMs)) {
        process.kill();
        process.waitForFinished();
        return std::nullopt;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        return std::nullopt;
    }
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

class DesktopDictationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!WaylandDesktop::isAvailable()) {
            GTEST_SKIP() << "needs scripts/headless-wayland.sh";
        }
        if (qEnvironmentVariable("VOXMERE_WAYLAND_SOUND") != QLatin1String("1") ||
            qEnvironmentVariable("VOXMERE_WAYLAND_KEYRING") != QLatin1String("1")) {
            GTEST_SKIP() << "needs PulseAudio and gnome-keyring in the Wayland desktop";
        }
        m_tlsDir = qEnvironmentVariable("VOXMERE_WAYLAND_TLS_DIR");
        if (m_tlsDir.isEmpty()) {
            GTEST_SKIP() << "needs scripts/headless-wayland.sh run as root: it has the machine trust a test CA";
        }
        for (const char* tool : {"espeak-ng", "paplay", "secret-tool"}) {
            ASSERT_FALSE(QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) << tool << " is missing";
        }
        ASSERT_FALSE(TestEnvironment::builtProgram(QStringLiteral("asr-substitute")).isEmpty())
            << "asr-substitute is not built";
        ASSERT_TRUE(m_work.isValid());

        // voxmere's own folders start empty; make sure they are the desktop's private ones first.
        const QString desktopDir = qEnvironmentVariable("VOXMERE_WAYLAND_DIR");
        m_configDir =
            QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/voxmere");
        m_historyDir =
            QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/voxmere输入法");
        for (const QString& dir : {m_configDir, m_historyDir}) {
            ASSERT_FALSE(desktopDir.isEmpty());
            ASSERT_TRUE(dir.startsWith(desktopDir + QLatin1Char('/')))
                << dir.toStdString() << " is outside the private desktop";
            QDir(dir).removeRecursively();
        }

        // The key goes in on standard input, never on a command line.
        ASSERT_TRUE(
            run(QStringLiteral("secret-tool"),
                {QStringLiteral("store"), QStringLiteral("--label=Voxmere desktop test"), QStringLiteral("service"),
                 QStringLiteral("local.tarvek.Voxmere"), QStringLiteral("account"), QStringLiteral("doubao-api-key")},
                doubaoKey.toUtf8()))
            << "secret-tool could not store the key";
        ASSERT_NO_FATAL_FAILURE(bindDesktopShortcut());
        ASSERT_EQ(QProcess::execute(QStringLiteral("espeak-ng"), {QStringLiteral("-w"), speechPath(), spokenPhrase}),
                  0);
    }

    void TearDown() override
    {
        if (HasFailure()) {
            std::cerr << "--- diagnostic log\n"
                      << readFile(m_logPath).mid(m_logOffset).toStdString() << "--- voxmere stderr\n"
                      << m_voxmere.standardError().toStdString() << "\n--- asr-substitute\n"
                      << m_asr.lines().join(QLatin1Char('\n')).toStdString() << '\n'
                      << m_asr.standardError().toStdString() << "--- keyboard: " << m_keyboard.error().toStdString()
                      << '\n';
        }
        for (const QString& binding : m_swayBindings) {
            run(QStringLiteral("swaymsg"), {QStringLiteral("unbindsym ") + binding});
        }
        m_keyboard.wait(holdMs + startBoundMs);
        m_voxmere.stop();
        m_asr.stop();
    }

    // The desktop's own shortcut for the program, as its user would set it up.
    void bindDesktopShortcut()
    {
        const QString program = QStringLiteral(VOXMERE_PROGRAM);
        switch (WaylandDesktop::desktop()) {
        case Desktop::Sway:
            for (const QString& binding : {QStringLiteral("--no-repeat Super_R exec '%1' --press").arg(program),
                                           QStringLiteral("--release Super_R exec '%1' --release").arg(program)}) {
                ASSERT_TRUE(run(QStringLiteral("swaymsg"), {QStringLiteral("bindsym ") + binding}))
                    << "sway refused: bindsym " << binding.toStdString();
                m_swayBindings.append(binding.section(QLatin1String(" exec "), 0, 0));
            }
            break;
        case Desktop::Gnome: {
            // Settings → Keyboard → Custom Shortcuts, the command `voxmere --toggle`.
            const QString schema =
                QStringLiteral("org.gnome.settings-daemon.plugins.media-keys.custom-keybinding:") + gnomeShortcutPath;
            ASSERT_TRUE(run(QStringLiteral("gsettings"),
                            {QStringLiteral("set"), QStringLiteral("org.gnome.settings-daemon.plugins.media-keys"),
                             QStringLiteral("custom-keybindings"), QStringLiteral("['%1']").arg(gnomeShortcutPath)}));
            const QList<std::pair<QString, QString>> keys{
                {QStringLiteral("name"), QStringLiteral("声笺输入法")},
                {QStringLiteral("command"), QStringLiteral("'%1' --toggle").arg(program)},
                {QStringLiteral("binding"), QStringLiteral("<Super>F9")}};
            for (const auto& [key, value] : keys) {
                ASSERT_TRUE(
                    run(QStringLiteral("gsettings"), {QStringLiteral("set"), schema, key, gvariantString(value)}))
                    << key.toStdString();
            }
            break;
        }
        case Desktop::Kde:
            // voxmere asks KDE for its shortcut itself, through the portal.
            break;
        }
    }

    // The hotkey each desktop's user picks: held on sway and KDE, tapped on GNOME (its custom
    // shortcuts run on press only).
    static QString hotkeyChoice()
    {
        switch (WaylandDesktop::desktop()) {
        case Desktop::Sway:
            return QStringLiteral("rightOption");
        case Desktop::Kde:
            return QStringLiteral("commandShiftSpace");
        case Desktop::Gnome:
            break;
        }
        return QStringLiteral("rightCommand");
    }

    void startRecogniser()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ASR_SUBSTITUTE_KEY"), doubaoKey);
        ASSERT_TRUE(
            m_asr.start(TestEnvironment::builtProgram(QStringLiteral("asr-substitute")),
                        {QStringLiteral("--cert"), m_tlsDir + QStringLiteral("/server.pem"), QStringLiteral("--key"),
                         m_tlsDir + QStringLiteral("/server.key"), QStringLiteral("--transcript"), transcript},
                        environment));
        const QString portLine = m_asr.waitForLineStartingWith(QStringLiteral("PORT "), startBoundMs);
        ASSERT_FALSE(portLine.isEmpty()) << "asr-substitute did not start: " << m_asr.standardError().toStdString();

        QSettings settings(m_configDir + QStringLiteral("/settings.conf"), QSettings::IniFormat);
        settings.setValue(QStringLiteral("endpoint"),
                          QStringLiteral("wss://localhost:%1/api/v3/sauc/bigmodel_async").arg(portLine.mid(5)));
        settings.setValue(QStringLiteral("hotkey"), hotkeyChoice());
        settings.setValue(QStringLiteral("hotkeyBehaviorVersion"), 3);
        settings.setValue(QStringLiteral("copyOnly"), false);
        // Introductions already seen: they would bring the main window forward over the target.
        if (m_introductionsSeen) {
            settings.setValue(QStringLiteral("historyFeatureIntroVersion"), 1);
            settings.setValue(QStringLiteral("polishFeatureIntroVersion"), 1);
        }
        for (const auto& [key, value] : m_extraSettings) {
            settings.setValue(key, value);
        }
        settings.sync();
        ASSERT_EQ(settings.status(), QSettings::NoError);
    }

    // voxmere as the session starts it, ready for the desktop's shortcut; on GNOME the desktop's
    // question about remote interaction is answered as given.
    void startVoxmere(const QString& gnomeAnswer = QStringLiteral("accept"))
    {
        ASSERT_NO_FATAL_FAILURE(startRecogniser());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        // Same user, same log file as voxmere; only what this run appends is of interest.
        m_logPath = FileDiagnosticLog::defaultPath();
        m_logOffset = QFileInfo(m_logPath).size();
        // As the login autostart starts it, unless a test says otherwise: no window of ours takes the focus.
        ASSERT_TRUE(m_voxmere.start(QStringLiteral(VOXMERE_PROGRAM), m_voxmereArguments, environment));
        ASSERT_TRUE(QTest::qWaitFor([this] { return status() == QLatin1String("idle"); }, startBoundMs))
            << "voxmere does not answer control commands";
        switch (WaylandDesktop::desktop()) {
        case Desktop::Sway:
            break;
        case Desktop::Kde:
            ASSERT_TRUE(waitForLog(QStringLiteral("global shortcuts portal: bound, trigger Meta+Shift+Space")))
                << "KDE did not bind the shortcut";
            ASSERT_TRUE(waitForLog(QStringLiteral("remote desktop portal: keyboard ready")));
            break;
        case Desktop::Gnome: {
            if (!m_answerGnomeAtStart) {
                break;
            }
            ASSERT_NO_FATAL_FAILURE(answerGnome(gnomeAnswer));
            ASSERT_TRUE(waitForLog(gnomeAnswer == QLatin1String("accept")
                                       ? QStringLiteral("remote desktop portal: keyboard ready")
                                       : QStringLiteral("remote desktop portal: the user declined keyboard access")));
            break;
        }
        }
    }

    void answerGnome(const QString& answer)
    {
        QProcess person;
        person.setProcessChannelMode(QProcess::ForwardedChannels);
        person.start(
            QStringLiteral("/usr/bin/python3"),
            {TestEnvironment::sourceDir() + QStringLiteral("/tests/wayland/answer-remote-desktop-dialog.py"), answer});
        ASSERT_TRUE(person.waitForFinished(startBoundMs + 5000));
        ASSERT_EQ(person.exitCode(), 0) << "GNOME's question could not be answered";
    }

    bool waitForLog(const QString& fragment, int boundMs = startBoundMs) const
    {
        return QTest::qWaitFor([&] { return logContains(fragment); }, boundMs);
    }

    bool logContains(const QString& fragment) const
    {
        const QStringList messages = logMessages();
        return std::any_of(messages.begin(), messages.end(),
                           [&](const QString& line) { return line.contains(fragment); });
    }

    // The state `voxmere --status` reports, "" while it cannot answer.
    QString status() { return run(QStringLiteral(VOXMERE_PROGRAM), {QStringLiteral("--status")}).value_or(QString()); }

    // Starts a dictation as the desktop's user does: a held shortcut stays down (for holdMs), a
    // toggle is tapped.
    void startDictation()
    {
        QStringList steps;
        switch (WaylandDesktop::desktop()) {
        case Desktop::Sway:
            steps = {QStringLiteral("+Super_R"), QStringLiteral("sleep:%1").arg(holdMs), QStringLiteral("-Super_R")};
            break;
        case Desktop::Kde:
            steps = {QStringLiteral("+Super_L"), QStringLiteral("+Shift_L"),
                     QStringLiteral("+space"),   QStringLiteral("sleep:%1").arg(holdMs),
                     QStringLiteral("-space"),   QStringLiteral("-Shift_L"),
                     QStringLiteral("-Super_L")};
            break;
        case Desktop::Gnome:
            steps = gnomeShortcutTap();
            break;
        }
        ASSERT_TRUE(m_keyboard.start(steps)) << m_keyboard.error().toStdString();
        ASSERT_TRUE(QTest::qWaitFor([this] { return status() == QLatin1String("recording"); }, holdMs / 2))
            << "the desktop's shortcut did not start a recording";
    }

    static QStringList gnomeShortcutTap()
    {
        return {QStringLiteral("+Super_L"), QStringLiteral("+F9"), QStringLiteral("-F9"), QStringLiteral("-Super_L")};
    }

    void speakIntoMicrophone()
    {
        QProcess player;
        player.setProcessChannelMode(QProcess::ForwardedChannels);
        player.start(QStringLiteral("paplay"), {QStringLiteral("--device=vmic"), speechPath()});
        ASSERT_TRUE(player.waitForFinished(speechBoundMs));
        ASSERT_EQ(player.exitCode(), 0) << "paplay failed";
    }

    // Ends the dictation: the held shortcut comes up, or the toggle is tapped again.
    void endDictation()
    {
        if (WaylandDesktop::desktop() == Desktop::Gnome) {
            ASSERT_TRUE(m_keyboard.wait(startBoundMs)) << m_keyboard.error().toStdString();
            ASSERT_TRUE(m_keyboard.start(gnomeShortcutTap())) << m_keyboard.error().toStdString();
        } else {
            ASSERT_TRUE(m_keyboard.isTyping()) << "the shortcut came up before the speech ended";
        }
        ASSERT_TRUE(m_keyboard.wait(holdMs + startBoundMs)) << m_keyboard.error().toStdString();
        ASSERT_TRUE(QTest::qWaitFor([this] { return status() != QLatin1String("recording"); }, startBoundMs));
    }

    void dictate()
    {
        ASSERT_NO_FATAL_FAILURE(startDictation());
        // While the card is up: sway's own window tree says which window has the focus.
        if (WaylandDesktop::desktop() == Desktop::Sway) {
            m_swayFocusWhileRecording = WaylandDesktop::focusedWindow();
        }
        ASSERT_NO_FATAL_FAILURE(speakIntoMicrophone());
        ASSERT_NO_FATAL_FAILURE(endDictation());
    }

    // The card never took the focus from the window dictated into. KDE and GNOME: the window
    // itself reports every focus it loses. sway: its tree, since every virtual keyboard that
    // comes and goes (ours, the test's) makes sway send windows a keyboard leave and enter.
    void expectFocusKept(LineProcess& target, const QString& swayAppId)
    {
        if (WaylandDesktop::desktop() == Desktop::Sway) {
            EXPECT_EQ(m_swayFocusWhileRecording, swayAppId);
            EXPECT_EQ(WaylandDesktop::focusedWindow(), swayAppId);
        } else {
            EXPECT_FALSE(DesktopPrograms::lostFocus(target))
                << "the target lost the focus during the dictation: " << target.lines().join(u' ').toStdString();
        }
    }

    QString speechPath() const { return m_work.filePath(QStringLiteral("speech.wav")); }

    // The diagnostic log's messages since voxmere started, without their time stamps.
    QStringList logMessages() const
    {
        QStringList messages;
        for (const QByteArray& line : readFile(m_logPath).mid(m_logOffset).split('\n')) {
            if (const qsizetype space = line.indexOf(' '); space > 0) {
                messages.append(QString::fromUtf8(line.mid(space + 1)));
            }
        }
        return messages;
    }

    QJsonArray historyEntries() const
    {
        return QJsonDocument::fromJson(readFile(m_historyDir + QStringLiteral("/history.json"))).array();
    }

    // What each desktop gives the program: its clipboard, paste keys and word on the front window.
    static QString expectedInsertion()
    {
        switch (WaylandDesktop::desktop()) {
        case Desktop::Sway:
            return QStringLiteral("insertion clipboard=data-control keys=virtual-keyboard window=foreign-toplevel");
        case Desktop::Kde:
            return QStringLiteral("insertion clipboard=data-control keys=remote-desktop-portal window=accessibility");
        case Desktop::Gnome:
            break;
        }
        return QStringLiteral("insertion clipboard=qt keys=remote-desktop-portal window=accessibility");
    }

    QTemporaryDir m_work;
    QList<QPair<QString, QVariant>> m_extraSettings;
    bool m_introductionsSeen = true;
    bool m_answerGnomeAtStart = true;
    QStringList m_voxmereArguments{QStringLiteral("--background")};
    QString m_tlsDir;
    QString m_configDir;
    QString m_historyDir;
    QStringList m_swayBindings;
    QString m_swayFocusWhileRecording;
    QString m_logPath;
    qint64 m_logOffset = 0;
    WaylandDesktop::Keyboard m_keyboard;
    LineProcess m_asr;
    LineProcess m_voxmere;
};

bool waitForField(LineProcess& target, const QString& expected)
{
    return QTest::qWaitFor([&] { return DesktopPrograms::fieldText(target) == expected; }, pipelineBoundMs);
}

TEST_F(DesktopDictationTest, TheDesktopsShortcutDictatesIntoANativeQtWindow)
{
    ASSERT_NO_FATAL_FAILURE(startVoxmere());
    EXPECT_TRUE(logContains(expectedInsertion())) << logMessages().join(QLatin1Char('\n')).toStdString();
    LineProcess target;
    ASSERT_TRUE(DesktopPrograms::startQtTarget(target, qtTargetId, true, startBoundMs))
        << "the Qt target did not start";

    ASSERT_NO_FATAL_FAILURE(dictate());

    // Exactly the transcript, line break and emoji included, in the window that had the focus;
    // the card never took the focus from it.
    EXPECT_TRUE(waitForField(target, transcript)) << target.lines().join(u' ').toStdString();
    expectFocusKept(target, qtTargetId);
    EXPECT_TRUE(waitForLog(QStringLiteral("paste posted strategy=local-command-v result=true")));
    EXPECT_TRUE(QTest::qWaitFor([this] { return status() == QLatin1String("idle"); }, pipelineBoundMs));

    // The recogniser got audio over a verified connection and saw a clean exchange.
    EXPECT_FALSE(m_asr.linesStartingWith(QStringLiteral("AUDIO ")).isEmpty());
    EXPECT_EQ(m_asr.linesStartingWith(QStringLiteral("VIOLATION")), QStringList());

    // The history keeps the dictation with its recording.
    ASSERT_TRUE(QTest::qWaitFor([this] { return historyEntries().size() == 1; }, pipelineBoundMs));
    const QJsonObject entry = historyEntries().first().toObject();
    EXPECT_EQ(entry.value(QLatin1String("state")).toString(), QStringLiteral("completed"));
    EXPECT_EQ(entry.value(QLatin1String("text")).toString(), transcript);
    const QFileInfo recording(m_historyDir + QStringLiteral("/Recordings/") +
                              entry.value(QLatin1String("audioFileName")).toString());
    EXPECT_TRUE(recording.isFile());
    EXPECT_GT(recording.size(), 44 + 16000) << "less than half a second of audio was kept";
}

TEST_F(DesktopDictationTest, TheDesktopsShortcutDictatesIntoANativeGtk4Window)
{
    ASSERT_NO_FATAL_FAILURE(startVoxmere());
    LineProcess target;
    ASSERT_TRUE(DesktopPrograms::startGtkTarget(target, QStringLiteral("voxmere-gtk4-paste-target"), startBoundMs))
        << "the GTK 4 target did not start: " << target.standardError().toStdString();

    ASSERT_NO_FATAL_FAILURE(dictate());

    EXPECT_TRUE(waitForField(target, transcript)) << DesktopPrograms::fieldText(target).toStdString();
    expectFocusKept(target, QStringLiteral("local.tarvek.voxmere_gtk4_paste_target"));
    EXPECT_TRUE(waitForLog(QStringLiteral("paste posted strategy=local-command-v result=true")));
}

// The desktop's own terminal is recognised (sway: by its app id; KDE, GNOME: by the focused widget
// on the accessibility bus) and gets the text as one line through Ctrl+Shift+V.
TEST_F(DesktopDictationTest, TheDesktopsTerminalGetsOneLineThroughControlShiftV)
{
    ASSERT_NO_FATAL_FAILURE(startVoxmere());
    NativeTerminal terminal;
    ASSERT_TRUE(terminal.start(startBoundMs)) << terminal.standardError().toStdString();

    ASSERT_NO_FATAL_FAILURE(dictate());

    EXPECT_TRUE(QTest::qWaitFor([&] { return terminal.received() == terminalLine.toUtf8(); }, pipelineBoundMs))
        << terminal.received().toStdString();
    EXPECT_TRUE(waitForLog(QStringLiteral("paste scheduled strategy=terminal-control-shift-v frontmost=") +
                           NativeTerminal::programName()))
        << logMessages().join(QLatin1Char('\n')).toStdString();
}

// The Qt target as each desktop names it to us, and so as a user picks it for a rule: sway by its
// app id, KDE and GNOME by the application name on the accessibility bus.
QString qtTargetRuleName()
{
    return WaylandDesktop::desktop() == Desktop::Sway ? qtTargetId : QStringLiteral("wayland-paste-target");
}

// A user's rules table: 半角 for the Qt target, the terminals as built in.
QString userRules()
{
    return QStringLiteral(R"([{"app":"%1","halfWidth":true},{"app":"foot","paste":"ctrl-shift-v"},)"
                          R"({"app":"konsole","paste":"ctrl-shift-v"},)"
                          R"({"app":"gnome-terminal-server","paste":"ctrl-shift-v"}])")
        .arg(qtTargetRuleName());
}

// The window at the press has a rule that says 半角, and 文字 is 繁體（臺灣）: the text lands converted.
TEST_F(DesktopDictationTest, TheRuleOfTheWindowAtThePressShapesWhatLandsInIt)
{
    m_extraSettings = {{QStringLiteral("outputScript"), QStringLiteral("traditional-taiwan")},
                       {QStringLiteral("appRules"), userRules()}};
    ASSERT_NO_FATAL_FAILURE(startVoxmere());
    LineProcess target;
    ASSERT_TRUE(DesktopPrograms::startQtTarget(target, qtTargetId, true, startBoundMs))
        << "the Qt target did not start";

    ASSERT_NO_FATAL_FAILURE(dictate());

    const QString shaped = QStringLiteral("聲箋在 Wayland 裡聽寫: 今天天氣很好\n第二行帶一個表情🎉");
    EXPECT_TRUE(waitForField(target, shaped)) << DesktopPrograms::fieldText(target).toStdString();
    EXPECT_TRUE(waitForLog(QStringLiteral("paste posted strategy=local-command-v result=true")));
    EXPECT_FALSE(logContains(QStringLiteral("application rules:")));
}

// With the user's table the terminal keeps its Ctrl+Shift+V and gets one line.
TEST_F(DesktopDictationTest, WithAUserTableTheTerminalStillGetsOneLineThroughControlShiftV)
{
    m_extraSettings = {{QStringLiteral("appRules"), userRules()}};
    ASSERT_NO_FATAL_FAILURE(startVoxmere());
    NativeTerminal terminal;
    ASSERT_TRUE(terminal.start(startBoundMs)) << terminal.standardError().toStdString();

    ASSERT_NO_FATAL_FAILURE(dictate());

    EXPECT_TRUE(QTest::qWaitFor([&] { return terminal.received() == terminalLine.toUtf8(); }, pipelineBoundMs))
        << terminal.received().toStdString();
    EXPECT_TRUE(waitForLog(QStringLiteral("paste scheduled strategy=terminal-control-shift-v frontmost=") +
                           NativeTerminal::programName()))
        << logMessages().join(QLatin1Char('\n')).toStdString();
}

// The focus moves to another window during the recording: the text is copied, not pasted into the
// wrong window, and the user can paste it there by hand.
TEST_F(DesktopDictationTest, WhenTheFocusMovesTheTextIsCopiedNotPasted)
{
    ASSERT_NO_FATAL_FAILURE(startVoxmere());
    LineProcess first;
    ASSERT_TRUE(DesktopPrograms::startQtTarget(first, qtTargetId, true, startBoundMs));

    ASSERT_NO_FATAL_FAILURE(startDictation());
    LineProcess second;
    ASSERT_TRUE(DesktopPrograms::startGtkTarget(second, QStringLiteral("voxmere-focus-moved-here"), startBoundMs))
        << "the second window did not take the focus";
    ASSERT_NO_FATAL_FAILURE(speakIntoMicrophone());
    ASSERT_NO_FATAL_FAILURE(endDictation());

    EXPECT_TRUE(waitForLog(QStringLiteral("paste withheld: focus changed")))
        << logMessages().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(QTest::qWaitFor([this] { return status() == QLatin1String("idle"); }, pipelineBoundMs));
    QTest::qWait(500);
    EXPECT_EQ(DesktopPrograms::fieldText(first), QString());
    EXPECT_EQ(DesktopPrograms::fieldText(second), QString());

    // It is on the clipboard: the user pastes it where the focus is now.
    ASSERT_TRUE(DesktopPrograms::hasFocus(second)) << second.lines().join(QLatin1Char(' ')).toStdString();
    ASSERT_TRUE(WaylandDesktop::typeKeys(
        {QStringLiteral("+Control_L"), QStringLiteral("+v"), QStringLiteral("-v"), QStringLiteral("-Control_L")}));
    EXPECT_TRUE(waitForField(second, transcript)) << DesktopPrograms::fieldText(second).toStdString();
}

// GNOME asks about remote interaction once per session: declined, a dictation is copied with the
// reason on the card and the status line, and the text is there for a paste by hand.
TEST_F(DesktopDictationTest, OnGnomeADeclinedQuestionCopiesTheTextAndSaysWhy)
{
    if (WaylandDesktop::desktop() != Desktop::Gnome) {
        GTEST_SKIP() << "only GNOME asks an unsandboxed program about remote interaction";
    }
    ASSERT_NO_FATAL_FAILURE(startVoxmere(QStringLiteral("decline")));
    LineProcess target;
    ASSERT_TRUE(DesktopPrograms::startQtTarget(target, qtTargetId, true, startBoundMs));

    ASSERT_NO_FATAL_FAILURE(dictate());

    EXPECT_TRUE(waitForLog(QStringLiteral("paste not posted: no paste keys now; text copied: "
                                          "没有获得模拟按键的许可，文字已复制，可手动粘贴")))
        << logMessages().join(QLatin1Char('\n')).toStdString();
    QTest::qWait(500);
    EXPECT_EQ(DesktopPrograms::fieldText(target), QString());
    ASSERT_TRUE(WaylandDesktop::typeKeys(
        {QStringLiteral("+Control_L"), QStringLiteral("+v"), QStringLiteral("-v"), QStringLiteral("-Control_L")}));
    EXPECT_TRUE(waitForField(target, transcript)) << DesktopPrograms::fieldText(target).toStdString();
}

// The first configured start by hand on a machine so busy that the main window came seconds late
// (held back on purpose here): the user has turned to their own window meanwhile. Ours does not
// take the focus from it — it is not shown — and the dictation right after goes into that window.
TEST_F(DesktopDictationTest, AMainWindowShownLateNeverTakesTheFocusFromTheUsersWindow)
{
    m_introductionsSeen = false;
    m_voxmereArguments = {QStringLiteral("--hold-first-window-ms=12000")};
    // GNOME's question about remote interaction comes after the start's window was settled.
    m_answerGnomeAtStart = false;
    ASSERT_NO_FATAL_FAILURE(startVoxmere());
    LineProcess target;
    ASSERT_TRUE(DesktopPrograms::startQtTarget(target, qtTargetId, true, startBoundMs));
    ASSERT_FALSE(logContains(QStringLiteral("main window "))) << "the set-up took longer than the hold-back";

    ASSERT_TRUE(waitForLog(QStringLiteral("main window held back: another window was activated since the start")))
        << logMessages().join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(logContains(QStringLiteral("main window shown")));
    if (WaylandDesktop::desktop() == Desktop::Gnome) {
        // The question takes the focus, and GNOME does not give it back: the user clicks their window.
        ASSERT_NO_FATAL_FAILURE(answerGnome(QStringLiteral("accept")));
        ASSERT_TRUE(waitForLog(QStringLiteral("remote desktop portal: keyboard ready")));
        ASSERT_TRUE(WaylandDesktop::activateWindow(QStringLiteral("Voxmere Wayland paste target")));
        ASSERT_TRUE(QTest::qWaitFor([&] { return DesktopPrograms::hasFocus(target); }, startBoundMs));
    }
    ASSERT_NO_FATAL_FAILURE(dictate());

    EXPECT_TRUE(waitForField(target, transcript)) << target.lines().join(u' ').toStdString();
    if (WaylandDesktop::desktop() != Desktop::Gnome) {
        expectFocusKept(target, qtTargetId);
    }
    EXPECT_FALSE(logContains(QStringLiteral("main window shown")));
}

// GNOME tells no client which window is in front; its programs tell the accessibility bus, whose
// reports came late on a busy machine (held back on purpose here). The user had our main window in
// front, turned to theirs and dictated at once, before the bus's report of the switch was taken in:
// the window locked at the press is still theirs, and the text is pasted there.
TEST_F(DesktopDictationTest, OnGnomeTheWindowAtThePressIsTheUsersWhenTheAccessibilityBusLags)
{
    if (WaylandDesktop::desktop() != Desktop::Gnome) {
        GTEST_SKIP() << "the other desktops' compositors say which window is in front";
    }
    // A start by hand shows the main window; the user clicks it (GNOME's question about remote
    // interaction may have come in between).
    m_voxmereArguments = {QStringLiteral("--hold-accessibility-events-ms=5000")};
    ASSERT_NO_FATAL_FAILURE(startVoxmere());
    ASSERT_TRUE(waitForLog(QStringLiteral("main window shown")));
    ASSERT_TRUE(WaylandDesktop::activateWindow(QStringLiteral("声笺输入法")));
    ASSERT_TRUE(waitForLog(QStringLiteral("accessibility front window voxmere(")))
        << logMessages().join(QLatin1Char('\n')).toStdString();

    LineProcess target;
    ASSERT_TRUE(DesktopPrograms::startQtTarget(target, qtTargetId, true, startBoundMs));
    ASSERT_NO_FATAL_FAILURE(startDictation());
    ASSERT_NO_FATAL_FAILURE(speakIntoMicrophone());
    // The text arrives once the bus's report of the switch has been taken in, as on the busy
    // machine: a lock taken from the report that was behind would now see the focus "changed".
    ASSERT_TRUE(waitForLog(QStringLiteral("accessibility front window wayland-paste-target(")))
        << logMessages().join(QLatin1Char('\n')).toStdString();
    ASSERT_NO_FATAL_FAILURE(endDictation());

    EXPECT_TRUE(waitForField(target, transcript)) << target.lines().join(u' ').toStdString() << '\n'
                                                  << logMessages().join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(logContains(QStringLiteral("paste withheld")));
    // The press came before the bus's report of the switch was taken in, so the lock had to ask.
    const QStringList messages = logMessages();
    const auto pressed = std::find_if(messages.begin(), messages.end(), [](const QString& line) {
        return line.startsWith(QStringLiteral("pipeline pressed recording=false"));
    });
    ASSERT_NE(pressed, messages.end());
    const auto reported = std::find_if(messages.begin(), messages.end(), [](const QString& line) {
        return line.startsWith(QStringLiteral("accessibility front window ")) &&
               line.contains(QStringLiteral("wayland-paste-target"));
    });
    EXPECT_TRUE(reported == messages.end() || reported > pressed)
        << "the switch was known before the press: the lag was not exercised";
}

} // namespace
