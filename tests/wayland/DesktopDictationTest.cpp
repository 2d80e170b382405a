// A whole dictation with the real program in a Wayland session: voxmere runs as the session starts
// it (no platform forced: it reaches the desktop through XWayland), sway's own key bindings run
// `voxmere --press` / `voxmere --release`, speech goes into the virtual microphone, and the
// recognised text must arrive in a native Wayland program and in the history.
//
// Runs unprivileged inside scripts/headless-wayland.sh started as root. The recogniser substitute
// listens on a port of localhost named by the endpoint setting, with a certificate from the CA the
// harness has the machine trust for the run: voxmere verifies it like any other. No Ark key is
// stored, so nothing is polished.

#include "app/FileDiagnosticLog.h"
#include "support/LineProcess.h"
#include "support/TestEnvironment.h"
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
#include <gtest/gtest.h>
#include <iostream>
#include <optional>

namespace {

// Bounds on a hung run, never protocol timeouts: every wait ends as soon as its condition holds.
constexpr int startBoundMs = 20000;
constexpr int pipelineBoundMs = 30000;
constexpr int speechBoundMs = 20000;
// How long wtype holds the bound key: the spoken phrase (about three seconds) fits with room.
constexpr int holdMs = 9000;

const QString doubaoKey = QStringLiteral("sway-e2e-doubao-key-41b7c2");
const QString transcript = QStringLiteral("声笺在 Wayland 里听写：今天天气很好");
const QString spokenPhrase = QStringLiteral("Voxmere takes dictation on a Wayland desktop.");
const QString targetAppId = QStringLiteral("voxmere-wayland-paste-target");
// A key wtype can send whose bindings sway fires on press and on release.
const QString boundKey = QStringLiteral("Super_R");

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Runs a program to its end; its standard output, or nothing when it failed.
std::optional<QString> run(const QString& program, const QStringList& arguments, const QByteArray& input = {},
                           const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(environment);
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

class SwayDictationTest : public ::testing::Test {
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
        for (const char* tool : {"espeak-ng", "paplay", "secret-tool", "swaymsg", "wtype"}) {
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
                {QStringLiteral("store"), QStringLiteral("--label=Voxmere Wayland test"), QStringLiteral("service"),
                 QStringLiteral("local.tarvek.Voxmere"), QStringLiteral("account"), QStringLiteral("doubao-api-key")},
                doubaoKey.toUtf8()))
            << "secret-tool could not store the key";
    }

    void TearDown() override
    {
        if (HasFailure()) {
            std::cerr << "--- diagnostic log\n"
                      << readFile(m_logPath).mid(m_logOffset).toStdString() << "--- voxmere stderr\n"
                      << m_voxmere.standardError().toStdString() << "\n--- asr-substitute\n"
                      << m_asr.lines().join(QLatin1Char('\n')).toStdString() << '\n'
                      << m_asr.standardError().toStdString() << "--- paste-target\n"
                      << m_target.lines().join(QLatin1Char('\n')).toStdString() << '\n';
        }
        for (const QString& binding : m_bindings) {
            run(QStringLiteral("swaymsg"), {QStringLiteral("unbindsym ") + binding});
        }
        if (m_holder.state() != QProcess::NotRunning) {
            m_holder.kill();
            m_holder.waitForFinished();
        }
        m_voxmere.stop();
        m_target.stop();
        m_asr.stop();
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
        settings.setValue(QStringLiteral("hotkey"), QStringLiteral("rightOption")); // a hold-to-talk choice
        settings.setValue(QStringLiteral("hotkeyBehaviorVersion"), 3);
        settings.setValue(QStringLiteral("copyOnly"), false);
        // Introductions already seen: they would bring the main window forward over the target.
        settings.setValue(QStringLiteral("historyFeatureIntroVersion"), 1);
        settings.setValue(QStringLiteral("polishFeatureIntroVersion"), 1);
        settings.sync();
        ASSERT_EQ(settings.status(), QSettings::NoError);
    }

    // voxmere as the session starts it.
    void startVoxmere()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        // Same user, same log file as voxmere; only what this run appends is of interest.
        m_logPath = FileDiagnosticLog::defaultPath();
        m_logOffset = QFileInfo(m_logPath).size();
        ASSERT_TRUE(m_voxmere.start(QStringLiteral(VOXMERE_PROGRAM), {}, environment));
        ASSERT_TRUE(QTest::qWaitFor([this] { return status() == QLatin1String("idle"); }, startBoundMs))
            << "voxmere does not answer control commands";
    }

    // The state `voxmere --status` reports, "" while it cannot answer.
    QString status() { return run(QStringLiteral(VOXMERE_PROGRAM), {QStringLiteral("--status")}).value_or(QString()); }

    void bind(const QString& binding)
    {
        ASSERT_TRUE(run(QStringLiteral("swaymsg"), {QStringLiteral("bindsym ") + binding}))
            << "sway refused: bindsym " << binding.toStdString();
        m_bindings.append(binding.section(QLatin1String(" exec "), 0, 0));
    }

    void startTarget()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
        ASSERT_TRUE(m_target.start(QStringLiteral(VOXMERE_WAYLAND_PASTE_TARGET), {}, environment));
        ASSERT_FALSE(
            m_target.waitForLine([](const QString& line) { return line == QLatin1String("FOCUS"); }, startBoundMs)
                .isEmpty())
            << "the paste target did not start";
        ASSERT_TRUE(QTest::qWaitFor([] { return WaylandDesktop::focusedWindow() == targetAppId; }, startBoundMs))
            << "the paste target did not get the focus";
    }

    // Made before the key goes down, so the whole hold is left for speaking.
    void makeSpeech()
    {
        ASSERT_EQ(QProcess::execute(QStringLiteral("espeak-ng"), {QStringLiteral("-w"), speechPath(), spokenPhrase}),
                  0);
    }

    QString speechPath() const { return m_work.filePath(QStringLiteral("speech.wav")); }

    void speakIntoMicrophone()
    {
        const QString path = speechPath();
        QProcess player;
        player.setProcessChannelMode(QProcess::ForwardedChannels);
        player.start(QStringLiteral("paplay"), {QStringLiteral("--device=vmic"), path});
        ASSERT_TRUE(player.waitForFinished(speechBoundMs));
        ASSERT_EQ(player.exitCode(), 0) << "paplay failed";
    }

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

    QTemporaryDir m_work;
    QString m_tlsDir;
    QString m_configDir;
    QString m_historyDir;
    QStringList m_bindings;
    QString m_logPath;
    qint64 m_logOffset = 0;
    QProcess m_holder;
    LineProcess m_asr;
    LineProcess m_voxmere;
    LineProcess m_target;
};

TEST_F(SwayDictationTest, HoldingACompositorBoundKeyDictatesIntoANativeWaylandProgram)
{
    ASSERT_NO_FATAL_FAILURE(startRecogniser());
    ASSERT_NO_FATAL_FAILURE(startVoxmere());
    const QString program = QStringLiteral(VOXMERE_PROGRAM);
    ASSERT_NO_FATAL_FAILURE(bind(QStringLiteral("--no-repeat %1 exec '%2' --press").arg(boundKey, program)));
    ASSERT_NO_FATAL_FAILURE(bind(QStringLiteral("--release %1 exec '%2' --release").arg(boundKey, program)));
    ASSERT_NO_FATAL_FAILURE(startTarget());
    ASSERT_NO_FATAL_FAILURE(makeSpeech());

    // The log names what works here: the X11 grab reaches XWayland windows only, no keyboard
    // devices are readable, the commands are.
    EXPECT_TRUE(logMessages().contains(QStringLiteral(
        "hotkey sources session=wayland compositor=sway active=xwayland-grab,control-commands global=false")))
        << logMessages().join(QLatin1Char('\n')).toStdString();

    // One virtual keyboard presses and later releases the key. The pause before the press lets
    // the compositor take its keymap, which would otherwise swallow the first key.
    m_holder.start(QStringLiteral("wtype"),
                   {QStringLiteral("-s"), QStringLiteral("300"), QStringLiteral("-P"), boundKey, QStringLiteral("-s"),
                    QString::number(holdMs), QStringLiteral("-p"), boundKey});
    ASSERT_TRUE(m_holder.waitForStarted(startBoundMs));
    ASSERT_TRUE(QTest::qWaitFor([this] { return status() == QLatin1String("recording"); }, holdMs / 2))
        << "the compositor's binding did not start a recording";
    ASSERT_NO_FATAL_FAILURE(speakIntoMicrophone());
    ASSERT_EQ(m_holder.state(), QProcess::Running) << "the key was released before the speech ended";
    ASSERT_TRUE(m_holder.waitForFinished(holdMs + startBoundMs));
    ASSERT_EQ(m_holder.exitCode(), 0) << m_holder.readAllStandardError().toStdString();

    // The transcript arrives, exactly, in the Wayland window that had the focus.
    const QString arrived = m_target.waitForLine(
        [](const QString& line) { return line == QStringLiteral("TEXT:") + transcript; }, pipelineBoundMs);
    EXPECT_FALSE(arrived.isEmpty()) << "the transcript was not pasted into the Wayland program";
    EXPECT_EQ(m_target.linesStartingWith(QStringLiteral("TEXT:")), QStringList{QStringLiteral("TEXT:") + transcript});
    EXPECT_EQ(WaylandDesktop::focusedWindow(), targetAppId);
    EXPECT_TRUE(QTest::qWaitFor([this] { return status() == QLatin1String("idle"); }, pipelineBoundMs));

    // The recogniser got audio over a verified connection and saw a clean exchange.
    EXPECT_FALSE(m_asr.linesStartingWith(QStringLiteral("AUDIO ")).isEmpty());
    EXPECT_EQ(m_asr.linesStartingWith(QStringLiteral("VIOLATION")), QStringList());

    // The history keeps the dictation with its recording.
    ASSERT_TRUE(QTest::qWaitFor([this] { return historyEntries().size() == 1; }, pipelineBoundMs));
    const QJsonObject entry = historyEntries().first().toObject();
    EXPECT_EQ(entry.value(QLatin1String("state")).toString(), QStringLiteral("completed"));
    EXPECT_EQ(entry.value(QLatin1String("rawText")).toString(), transcript);
    EXPECT_EQ(entry.value(QLatin1String("text")).toString(), transcript);
    EXPECT_FALSE(entry.contains(QLatin1String("errorMessage")));
    const QFileInfo recording(m_historyDir + QStringLiteral("/Recordings/") +
                              entry.value(QLatin1String("audioFileName")).toString());
    EXPECT_TRUE(recording.isFile());
    EXPECT_GT(recording.size(), 44 + 32000) << "less than a second of audio was kept";
}

} // namespace
