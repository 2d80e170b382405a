// The whole dictation with the real program: voxmere runs in the headless desktop against the two
// substitute services, a hotkey is pressed with XTest, speech goes into the virtual microphone and
// the result is read back from a target window, the history folder and the diagnostic log.
//
// Needs root: the chat-completions host name is mapped to 127.0.0.1 in /etc/hosts, the test CA is
// trusted system-wide and the polish substitute serves port 443, exactly where the program expects
// the real service. All three are undone when each test ends.

#include "MachineOverrides.h"
#include "support/LineProcess.h"
#include "support/OtherAudioWorld.h"
#include "support/TestCertificateAuthority.h"
#include "support/TestEnvironment.h"
#include "support/XTestKeys.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>
#include <iostream>
#include <memory>
#include <optional>
#include <signal.h>
#include <unistd.h>

namespace {

// Bounds on a hung run, never protocol timeouts: every wait ends as soon as its condition holds.
constexpr int startBoundMs = 20000;
constexpr int pipelineBoundMs = 30000;
constexpr int speechBoundMs = 20000;

const QString polishHost = QStringLiteral("ark.cn-beijing.volces.com");
const QString diagnosticLogPath = QStringLiteral("/tmp/voxmere-hotkey.log");
const QString doubaoKey = QStringLiteral("e2e-doubao-key-5c1f07");
// The older console's credentials, for a user who has those instead of an API key.
const QString doubaoAppID = QStringLiteral("1618033988");
const QString doubaoAccessToken = QStringLiteral("e2e-doubao-token-77ab10");
const QString arkKey = QStringLiteral("e2e-ark-key-9d2e44");
const QString transcript = QStringLiteral("今天天气很好我们去公园散步");
const QString polishedText = QStringLiteral("今天天气很好，我们去公园散步。");
const QString spokenPhrase = QStringLiteral("Voxmere takes dictation from the virtual microphone.");
const QString tooShortMessage = QStringLiteral("录音时间太短，未进行识别。");

struct Hotkey {
    QString rawValue; // as stored in the settings file
    QString keysym;   // the key XTest presses
};
const Hotkey rightCommand{QStringLiteral("rightCommand"), QStringLiteral("Super_R")};
const Hotkey rightOption{QStringLiteral("rightOption"), QStringLiteral("Alt_R")};

// <build>/<relative> for a program built beside the tests, "" when absent.
QString builtFile(const QString& relative)
{
    QDir dir(QCoreApplication::applicationDirPath());
    for (int up = 0; up < 4; ++up) {
        const QString candidate = dir.absoluteFilePath(relative);
        if (QFileInfo(candidate).isExecutable()) {
            return candidate;
        }
        if (!dir.cdUp()) {
            break;
        }
    }
    return {};
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A canonical 16 kHz mono 16-bit WAV file as the history writes it; `problem` names the first
// header field that is wrong.
struct WavFile {
    QString problem;
    QByteArray samples;
};

WavFile readWav(const QString& path)
{
    const QByteArray bytes = readFile(path);
    WavFile wav;
    // Byte by byte: reads past the end give 0 instead of undefined behaviour.
    const auto byte = [&bytes](qsizetype at) { return at < bytes.size() ? quint32(quint8(bytes.at(at))) : 0u; };
    const auto u16 = [&byte](qsizetype at) { return quint16(byte(at) | byte(at + 1) << 8); };
    const auto u32 = [&byte](qsizetype at) {
        return byte(at) | byte(at + 1) << 8 | byte(at + 2) << 16 | byte(at + 3) << 24;
    };
    if (bytes.size() < 44) {
        wav.problem = QStringLiteral("shorter than a WAV header (%1 bytes)").arg(bytes.size());
    } else if (bytes.left(4) != "RIFF" || bytes.mid(8, 4) != "WAVE" || bytes.mid(12, 4) != "fmt " ||
               bytes.mid(36, 4) != "data") {
        wav.problem = QStringLiteral("chunk names are not RIFF/WAVE/fmt /data");
    } else if (u32(4) != static_cast<quint32>(bytes.size() - 8)) {
        wav.problem = QStringLiteral("RIFF size %1 for a file of %2 bytes").arg(u32(4)).arg(bytes.size());
    } else if (u32(16) != 16 || u16(20) != 1 || u16(22) != 1 || u32(24) != 16000 || u32(28) != 32000 || u16(32) != 2 ||
               u16(34) != 16) {
        wav.problem = QStringLiteral("format is not 16 kHz mono 16-bit integer PCM");
    } else if (u32(40) != static_cast<quint32>(bytes.size() - 44)) {
        wav.problem = QStringLiteral("data size %1 for %2 bytes of samples").arg(u32(40)).arg(bytes.size() - 44);
    } else {
        wav.samples = bytes.mid(44);
    }
    return wav;
}

int peakAmplitude(const QByteArray& samples)
{
    int peak = 0;
    for (qsizetype i = 0; i + 1 < samples.size(); i += 2) {
        const auto sample = qint16(quint16(quint8(samples.at(i)) | quint8(samples.at(i + 1)) << 8));
        peak = std::max(peak, std::abs(int(sample)));
    }
    return peak;
}

// What voxmere appends to the diagnostic log from the moment this object is made. The file is
// shared with anything else that ran voxmere, so only the part past the earlier end is read.
class DiagnosticLogTail {
public:
    DiagnosticLogTail()
        : m_offset(QFileInfo(diagnosticLogPath).size())
    {
    }

    // The messages without their leading time stamp.
    QStringList messages() const
    {
        QFile file(diagnosticLogPath);
        if (!file.open(QIODevice::ReadOnly)) {
            return {};
        }
        // A file replaced meanwhile starts again from its beginning.
        file.seek(file.size() >= m_offset ? m_offset : 0);
        QStringList result;
        for (const QByteArray& line : file.readAll().split('\n')) {
            const qsizetype space = line.indexOf(' ');
            if (space > 0) {
                result.append(QString::fromUtf8(line.mid(space + 1)));
            }
        }
        return result;
    }

    bool contains(const QString& prefix) const
    {
        const QStringList all = messages();
        return std::any_of(all.begin(), all.end(), [&prefix](const QString& m) { return m.startsWith(prefix); });
    }

    QString first(const QString& prefix) const
    {
        for (const QString& message : messages()) {
            if (message.startsWith(prefix)) {
                return message;
            }
        }
        return {};
    }

    bool waitFor(const QString& prefix, int boundMs) const
    {
        return QTest::qWaitFor([&] { return contains(prefix); }, boundMs);
    }

private:
    qint64 m_offset;
};

// Every prefix matches a message after the previous one's; fails naming the first that does not.
void expectInOrder(const QStringList& messages, const QStringList& prefixes)
{
    qsizetype at = 0;
    for (const QString& prefix : prefixes) {
        while (at < messages.size() && !messages[at].startsWith(prefix)) {
            ++at;
        }
        if (at == messages.size()) {
            ADD_FAILURE() << "the diagnostic log lacks \"" << prefix.toStdString() << "\" in its place; the log was:\n"
                          << messages.join(QLatin1Char('\n')).toStdString();
            return;
        }
        ++at;
    }
}

class EndToEndTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VOXMERE_REQUIRE_DESKTOP();
        if (geteuid() != 0) {
            GTEST_SKIP() << "needs root: it maps " << polishHost.toStdString()
                         << " in /etc/hosts, trusts a test CA system-wide and serves port 443";
        }
        m_voxmereProgram = builtFile(QStringLiteral("src/main/voxmere"));
        ASSERT_FALSE(m_voxmereProgram.isEmpty()) << "voxmere is not built";
        m_pasteTargetProgram = builtFile(QStringLiteral("tests/e2e/paste-target"));
        ASSERT_FALSE(m_pasteTargetProgram.isEmpty()) << "paste-target is not built";
        for (const char* tool : {"asr-substitute", "polish-substitute"}) {
            ASSERT_FALSE(TestEnvironment::builtProgram(QString::fromLatin1(tool)).isEmpty()) << tool << " is not built";
        }
        for (const char* tool : {"espeak-ng", "paplay", "secret-tool", "update-ca-certificates", "xdotool"}) {
            ASSERT_FALSE(QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) << tool << " is missing";
        }
        ASSERT_TRUE(m_work.isValid());
        ASSERT_TRUE(m_keys.isOpen()) << "no X display";

        // voxmere's own folders start empty. They live in the desktop's private XDG folders; make
        // sure of that before removing anything.
        const QString desktopDir = qEnvironmentVariable("VOXMERE_DESKTOP_DIR");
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

        const TestCertificateAuthority& authority = TestCertificateAuthority::instance();
        ASSERT_TRUE(authority.isValid());
        m_trust = std::make_unique<SystemTrustedCertificate>(authority.caCertificatePath());
        ASSERT_EQ(m_trust->error().toStdString(), "");
        m_hosts = std::make_unique<HostsFileMapping>(polishHost, QStringLiteral("127.0.0.1"));
        ASSERT_EQ(m_hosts->error().toStdString(), "");

        storeKey(QStringLiteral("doubao-api-key"), doubaoKey);
        storeKey(QStringLiteral("ark-api-key"), arkKey);
    }

    void TearDown() override
    {
        // A crash after the last thing a test looked at (a sanitizer report, say) still fails it.
        if (m_voxmereStarted && !m_voxmere.isRunning()) {
            ADD_FAILURE() << "voxmere ended during the test";
        }
        if (HasFailure()) {
            describeRun();
        }
        // voxmere first, while the services it may still talk to are up; the machine last.
        m_voxmere.stop();
        m_pasteTarget.stop();
        m_asr.stop();
        m_polish.stop();
        m_hosts.reset();
        m_trust.reset();
    }

    void describeRun()
    {
        std::cerr << "--- diagnostic log\n"
                  << m_log.messages().join(QLatin1Char('\n')).toStdString() << "\n--- voxmere stderr\n"
                  << m_voxmere.standardError().toStdString() << "\n--- asr-substitute\n"
                  << m_asr.lines().join(QLatin1Char('\n')).toStdString() << '\n'
                  << m_asr.standardError().toStdString() << "--- polish-substitute\n"
                  << m_polish.standardError().toStdString() << "--- paste-target\n"
                  << m_pasteTarget.lines().join(QLatin1Char('\n')).toStdString() << '\n';
    }

    void storeKey(const QString& account, const QString& key)
    {
        // The key goes in on standard input, never on a command line.
        QProcess store;
        store.start(QStringLiteral("secret-tool"),
                    {QStringLiteral("store"), QStringLiteral("--label=Voxmere end-to-end test"),
                     QStringLiteral("service"), QStringLiteral("local.tarvek.Voxmere"), QStringLiteral("account"),
                     account});
        ASSERT_TRUE(store.waitForStarted());
        store.write(key.toUtf8());
        store.closeWriteChannel();
        ASSERT_TRUE(store.waitForFinished(startBoundMs));
        ASSERT_EQ(store.exitCode(), 0) << store.readAllStandardError().toStdString();
    }

    // Both substitutes: the recogniser on a free port of localhost, the chat-completions service
    // on 443, where the mapped host name leads.
    void startServices(const QStringList& asrArguments)
    {
        const TestCertificateAuthority& authority = TestCertificateAuthority::instance();
        QProcessEnvironment asrEnvironment = QProcessEnvironment::systemEnvironment();
        asrEnvironment.insert(QStringLiteral("ASR_SUBSTITUTE_KEY"), doubaoKey);
        asrEnvironment.insert(QStringLiteral("ASR_SUBSTITUTE_APP_ID"), doubaoAppID);
        asrEnvironment.insert(QStringLiteral("ASR_SUBSTITUTE_ACCESS_TOKEN"), doubaoAccessToken);
        ASSERT_TRUE(m_asr.start(TestEnvironment::builtProgram(QStringLiteral("asr-substitute")),
                                QStringList{QStringLiteral("--cert"), authority.serverCertificatePath(),
                                            QStringLiteral("--key"), authority.serverKeyPath(),
                                            QStringLiteral("--transcript"), m_transcript} +
                                    asrArguments,
                                asrEnvironment));
        const QString portLine = m_asr.waitForLineStartingWith(QStringLiteral("PORT "), startBoundMs);
        ASSERT_FALSE(portLine.isEmpty()) << "asr-substitute did not start: " << m_asr.standardError().toStdString();
        m_asrPort = portLine.mid(5).toUShort();

        m_polishRecord = m_work.filePath(QStringLiteral("polish-record.jsonl"));
        ASSERT_TRUE(
            m_polish.start(TestEnvironment::builtProgram(QStringLiteral("polish-substitute")),
                           {QStringLiteral("--cert"), authority.serverCertificatePath(), QStringLiteral("--key"),
                            authority.serverKeyPath(), QStringLiteral("--port"), QStringLiteral("443"),
                            QStringLiteral("--record"), m_polishRecord, QStringLiteral("--content"), m_polishAnswer}));
        const QString port = m_polish.waitForLine([](const QString&) { return true; }, startBoundMs);
        ASSERT_EQ(port.toStdString(), "443")
            << "polish-substitute did not start on port 443: " << m_polish.standardError().toStdString();
    }

    void writeSettings(const Hotkey& hotkey)
    {
        QSettings settings(m_configDir + QStringLiteral("/settings.conf"), QSettings::IniFormat);
        settings.setValue(QStringLiteral("endpoint"),
                          QStringLiteral("wss://localhost:%1/api/v3/sauc/bigmodel_async").arg(m_asrPort));
        settings.setValue(QStringLiteral("hotkey"), hotkey.rawValue);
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

    static QProcessEnvironment xcbEnvironment()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        return environment;
    }

    // Services, settings, voxmere listening for the hotkey, and the target window in front.
    // With an input method, the target talks to the test desktop's fcitx5 as a user's program would.
    void startDictationSetup(const Hotkey& hotkey, const QStringList& asrArguments = {}, bool inputMethod = false)
    {
        ASSERT_NO_FATAL_FAILURE(startServices(asrArguments));
        ASSERT_NO_FATAL_FAILURE(writeSettings(hotkey));

        m_log = DiagnosticLogTail();
        ASSERT_TRUE(m_voxmere.start(m_voxmereProgram, m_voxmereArguments, xcbEnvironment()));
        m_voxmereStarted = true;
        ASSERT_TRUE(m_log.waitFor(QStringLiteral("listening choice=") + hotkey.rawValue, startBoundMs))
            << "voxmere did not start listening for " << hotkey.rawValue.toStdString();
        // A start by hand shows the main window, and it is made only then: had the target come
        // forward first, the window manager would give the focus to ours as it appears.
        if (m_waitForMainWindow) {
            ASSERT_TRUE(m_log.waitFor(QStringLiteral("main window shown"), startBoundMs));
        }

        QProcessEnvironment targetEnvironment = xcbEnvironment();
        if (inputMethod) {
            targetEnvironment.insert(QStringLiteral("QT_IM_MODULE"), QStringLiteral("fcitx"));
        }
        ASSERT_TRUE(m_pasteTarget.start(m_pasteTargetProgram, {}, targetEnvironment));
        const QString ready = m_pasteTarget.waitForLineStartingWith(QStringLiteral("READY:"), startBoundMs);
        ASSERT_FALSE(ready.isEmpty()) << "paste-target did not start";
        const unsigned long window = ready.mid(6).toULong();
        QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QString::number(window)});
        ASSERT_TRUE(QTest::qWaitFor([&] { return m_keys.activeWindow() == window; }, startBoundMs))
            << "paste-target did not become the active window";
        m_targetWindow = window;
    }

    // The dictation's text in the target: the polished one, or the raw one when the polish could not
    // be reached (those tests are about something else). Empty when neither came in time.
    QString waitForDictationText()
    {
        return m_pasteTarget.waitForLine(
            [](const QString& line) {
                return line == QStringLiteral("TEXT:") + polishedText || line == QStringLiteral("TEXT:") + transcript;
            },
            pipelineBoundMs);
    }

    QString speechFile()
    {
        const QString path = m_work.filePath(QStringLiteral("speech.wav"));
        if (!QFileInfo::exists(path)) {
            EXPECT_EQ(QProcess::execute(QStringLiteral("espeak-ng"), {QStringLiteral("-w"), path, spokenPhrase}), 0);
        }
        return path;
    }

    void speakIntoMicrophone()
    {
        QProcess player;
        player.setProcessChannelMode(QProcess::ForwardedChannels);
        player.start(QStringLiteral("paplay"), {QStringLiteral("--device=vmic"), speechFile()});
        ASSERT_TRUE(player.waitForFinished(speechBoundMs));
        ASSERT_EQ(player.exitCode(), 0) << "paplay failed";
    }

    QJsonArray historyEntries() const
    {
        const QByteArray index = readFile(m_historyDir + QStringLiteral("/history.json"));
        return index.isEmpty() ? QJsonArray() : QJsonDocument::fromJson(index).array();
    }

    QString recordingPath(const QJsonObject& entry) const
    {
        return m_historyDir + QStringLiteral("/Recordings/") + entry.value(QLatin1String("audioFileName")).toString();
    }

    QStringList recordingFiles() const
    {
        return QDir(m_historyDir + QStringLiteral("/Recordings")).entryList(QDir::Files);
    }

    QList<QJsonObject> polishRequests() const
    {
        QList<QJsonObject> requests;
        for (const QByteArray& line : readFile(m_polishRecord).split('\n')) {
            const QJsonObject event = QJsonDocument::fromJson(line).object();
            if (event.value(QLatin1String("event")).toString() == QLatin1String("request")) {
                requests.append(event);
            }
        }
        return requests;
    }

    // The PCM bytes the recogniser substitute received in audio frames.
    qsizetype audioBytesReceived()
    {
        qsizetype total = 0;
        for (const QString& line : m_asr.linesStartingWith(QStringLiteral("AUDIO "))) {
            total += line.section(QLatin1Char(' '), 1, 1).toLongLong();
        }
        return total;
    }

    QStringList pastedTexts()
    {
        QStringList texts;
        for (const QString& line : m_pasteTarget.linesStartingWith(QStringLiteral("TEXT:"))) {
            texts.append(line.mid(5));
        }
        return texts;
    }

    QTemporaryDir m_work;
    XTestKeys m_keys;
    QString m_voxmereProgram;
    QString m_pasteTargetProgram;
    QString m_configDir;
    QString m_historyDir;
    QString m_polishRecord;
    quint16 m_asrPort = 0;
    // Written with the settings a test starts from.
    QList<QPair<QString, QVariant>> m_extraSettings;
    // What the recogniser hears and what the polish model answers.
    QString m_transcript = transcript;
    QString m_polishAnswer = polishedText;
    bool m_introductionsSeen = true;
    // How voxmere is started, and whether the target waits for the main window to be up first.
    QStringList m_voxmereArguments;
    bool m_waitForMainWindow = true;
    unsigned long m_targetWindow = 0;
    bool m_voxmereStarted = false;
    DiagnosticLogTail m_log;
    std::unique_ptr<SystemTrustedCertificate> m_trust;
    std::unique_ptr<HostsFileMapping> m_hosts;
    LineProcess m_asr;
    LineProcess m_polish;
    LineProcess m_pasteTarget;
    LineProcess m_voxmere;
};

TEST_F(EndToEndTest, DictationIsRecognisedPolishedPastedAndKept)
{
    ASSERT_NO_FATAL_FAILURE(startDictationSetup(rightCommand));

    ASSERT_TRUE(m_keys.tap(rightCommand.keysym));
    ASSERT_TRUE(m_log.waitFor(QStringLiteral("audio recorder started"), pipelineBoundMs));
    ASSERT_NO_FATAL_FAILURE(speakIntoMicrophone());
    ASSERT_TRUE(m_keys.tap(rightCommand.keysym));

    // The polished text arrives in the window that had the focus.
    const QString pasted = m_pasteTarget.waitForLine(
        [](const QString& line) { return line == QStringLiteral("TEXT:") + polishedText; }, pipelineBoundMs);
    EXPECT_FALSE(pasted.isEmpty()) << "the polished text was not pasted into the target";
    EXPECT_EQ(m_keys.activeWindow(), m_targetWindow);
    ASSERT_TRUE(m_log.waitFor(QStringLiteral("paste posted"), pipelineBoundMs));

    // The exchange with the recogniser was clean and complete; its audio is what the history keeps.
    ASSERT_FALSE(m_asr.waitForLineStartingWith(QStringLiteral("FRAME 102"), pipelineBoundMs).isEmpty());
    EXPECT_EQ(m_asr.linesStartingWith(QStringLiteral("VIOLATION")), QStringList());

    const QJsonArray entries = historyEntries();
    ASSERT_EQ(entries.size(), 1);
    const QJsonObject entry = entries.first().toObject();
    EXPECT_EQ(entry.value(QLatin1String("state")).toString(), QStringLiteral("completed"));
    EXPECT_EQ(entry.value(QLatin1String("rawText")).toString(), transcript);
    EXPECT_EQ(entry.value(QLatin1String("polishedText")).toString(), polishedText);
    EXPECT_EQ(entry.value(QLatin1String("text")).toString(), polishedText);
    EXPECT_FALSE(entry.contains(QLatin1String("errorMessage")));
    EXPECT_EQ(entry.value(QLatin1String("audioFileName")).toString(),
              entry.value(QLatin1String("id")).toString() + QStringLiteral(".wav"));

    const WavFile wav = readWav(recordingPath(entry));
    ASSERT_EQ(wav.problem.toStdString(), "");
    EXPECT_EQ(wav.samples.size(), audioBytesReceived()) << "the recording kept differs from the audio sent";
    const double seconds = double(wav.samples.size()) / 32000.0;
    EXPECT_NEAR(entry.value(QLatin1String("duration")).toDouble(), seconds, 0.5);
    // The spoken phrase, not silence, went through the virtual microphone.
    EXPECT_GT(peakAmplitude(wav.samples), 2000);

    // One polish request, with the transcript and the stored key, at the program's own endpoint.
    const QList<QJsonObject> requests = polishRequests();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests.first().value(QLatin1String("path")).toString(), QStringLiteral("/api/v3/chat/completions"));
    EXPECT_TRUE(requests.first().value(QLatin1String("body")).toString().contains(transcript));
    EXPECT_EQ(requests.first().value(QLatin1String("authorizationSha256")).toString(),
              QString::fromLatin1(
                  QCryptographicHash::hash(QStringLiteral("Bearer %1").arg(arkKey).toUtf8(), QCryptographicHash::Sha256)
                      .toHex()));
    EXPECT_EQ(requests.first().value(QLatin1String("violations")).toArray(), QJsonArray());

    expectInOrder(m_log.messages(),
                  {
                      QStringLiteral("pipeline pressed recording=false processing=false"),
                      // The recorder's answer is handled first; the card follows it.
                      QStringLiteral("audio recorder started"),
                      QStringLiteral("overlay recording shown; ASR session starting"),
                      QStringLiteral("history recording saved id="),
                      QStringLiteral("audio recorder stopped duration="),
                      QStringLiteral("overlay transcribing shown; finishing ASR"),
                      QStringLiteral("recognition success characters=%1").arg(transcript.size()),
                      QStringLiteral("history raw transcript saved id="),
                      QStringLiteral("polish request started rawCharacters=%1").arg(transcript.size()),
                      QStringLiteral("polish success finalCharacters=%1").arg(polishedText.size()),
                      QStringLiteral("history recognition completed id="),
                      QStringLiteral("paste scheduled strategy=local-command-v"),
                      QStringLiteral("paste posted strategy=local-command-v result=true"),
                  });
    EXPECT_TRUE(m_log.first(QStringLiteral("history recording saved id="))
                    .endsWith(QStringLiteral("audioBytes=%1").arg(wav.samples.size())));
}

// The polish model answered the dictated question instead of polishing it: the user's own words
// are pasted and kept, and the log says why the answer was not used.
TEST_F(EndToEndTest, AQuestionThePolishModelAnswersIsPastedAsSaid)
{
    m_transcript = QStringLiteral("明天会下雨吗？");
    m_polishAnswer = QStringLiteral("根据天气预报，明天会有小雨，建议出门带伞。");
    ASSERT_NO_FATAL_FAILURE(startDictationSetup(rightCommand));

    ASSERT_TRUE(m_keys.tap(rightCommand.keysym));
    ASSERT_TRUE(m_log.waitFor(QStringLiteral("audio recorder started"), pipelineBoundMs));
    ASSERT_NO_FATAL_FAILURE(speakIntoMicrophone());
    ASSERT_TRUE(m_keys.tap(rightCommand.keysym));

    ASSERT_TRUE(m_log.waitFor(QStringLiteral("paste posted"), pipelineBoundMs));
    const QString pasted = m_pasteTarget.waitForLine(
        [this](const QString& line) { return line == QStringLiteral("TEXT:") + m_transcript; }, pipelineBoundMs);
    EXPECT_FALSE(pasted.isEmpty()) << "the transcript was not pasted";
    EXPECT_EQ(pastedTexts(), QStringList{m_transcript});
    ASSERT_EQ(polishRequests().size(), 1);

    const QJsonArray entries = historyEntries();
    ASSERT_EQ(entries.size(), 1);
    const QJsonObject entry = entries.first().toObject();
    EXPECT_EQ(entry.value(QLatin1String("rawText")).toString(), m_transcript);
    EXPECT_EQ(entry.value(QLatin1String("text")).toString(), m_transcript);
    EXPECT_FALSE(entry.value(QLatin1String("polishedText")).toString().contains(QStringLiteral("天气预报")));
    expectInOrder(m_log.messages(),
                  {QStringLiteral("polish request started"),
                   QStringLiteral("polish rejected: not the same utterance: 22% of its words are the transcript's; "
                                  "using raw text"),
                   QStringLiteral("paste posted strategy=local-command-v result=true")});
}

// The model put an acknowledgement before a good polish: the polish is pasted without it.
TEST_F(EndToEndTest, APreambleBeforeAGoodPolishIsTakenOff)
{
    m_polishAnswer = QStringLiteral("好的，以下是整理后的文本：\n") + polishedText;
    ASSERT_NO_FATAL_FAILURE(startDictationSetup(rightCommand));

    ASSERT_TRUE(m_keys.tap(rightCommand.keysym));
    ASSERT_TRUE(m_log.waitFor(QStringLiteral("audio recorder started"), pipelineBoundMs));
    ASSERT_NO_FATAL_FAILURE(speakIntoMicrophone());
    ASSERT_TRUE(m_keys.tap(rightCommand.keysym));

    ASSERT_TRUE(m_log.waitFor(QStringLiteral("paste posted"), pipelineBoundMs));
    const QString pasted = m_pasteTarget.waitForLine(
        [](const QString& line) { return line == QStringLiteral("TEXT:") + polishedText; }, pipelineBoundMs);
    EXPECT_FALSE(pasted.isEmpty()) << "the polish without its preamble was not pasted";
    EXPECT_EQ(pastedTexts(), QStringList{polishedText});
    const QJsonArray entries = historyEntries();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries.first().toObject().value(QLatin1String("text")).toString(), polishedText);
    EXPECT_TRUE(m_log.contains(QStringLiteral("polish trimmed: preamble, quotes or fence removed")));
}

// 文字 set to 繁體（臺灣）: the window and the history get the polished text in Taiwan's script and
// words, converted by OpenCC; the raw transcript stays as the recogniser wrote it.
TEST_F(EndToEndTest, TheChosenScriptIsWhatLandsInTheWindow)
{
    m_transcript = QStringLiteral("这个软件的鼠标很好用");
    m_polishAnswer = QStringLiteral("这个软件的鼠标很好用。");
    const QString converted = QStringLiteral("這個軟體的滑鼠很好用。");
    m_extraSettings = {{QStringLiteral("outputScript"), QStringLiteral("traditional-taiwan")}};
    ASSERT_NO_FATAL_FAILURE(startDictationSetup(rightCommand));

    ASSERT_TRUE(m_keys.tap(rightCommand.keysym));
    ASSERT_TRUE(m_log.waitFor(QStringLiteral("audio recorder started"), pipelineBoundMs));
    ASSERT_NO_FATAL_FAILURE(speakIntoMicrophone());
    ASSERT_TRUE(m_keys.tap(rightCommand.keysym));

    ASSERT_TRUE(m_log.waitFor(QStringLiteral("paste posted"), pipelineBoundMs));
    const QString pasted = m_pasteTarget.waitForLine(
        [&converted](const QString& line) { return line == QStringLiteral("TEXT:") + converted; }, pipelineBoundMs);
    EXPECT_FALSE(pasted.isEmpty()) << "the converted text was not pasted";
    EXPECT_EQ(pastedTexts(), QStringList{converted});
    const QJsonArray entries = historyEntries();
    ASSERT_EQ(entries.size(), 1);
    const QJsonObject entry = entries.first().toObject();
    EXPECT_EQ(entry.value(QLatin1String("rawText")).toString(), m_transcript);
    EXPECT_EQ(entry.value(QLatin1String("text")).toString(), converted);
    EXPECT_FALSE(m_log.contains(QStringLiteral("text not converted")));
}

// The rule of the window at the press (paste-target's WM_CLASS class): 半角 and a space between
// Chinese and Latin words, after 繁體（臺灣）; 轻度整理 off, so nothing goes to the polish model.
TEST_F(EndToEndTest, TheRuleOfTheWindowAtThePressShapesWhatLandsInIt)
{
    m_transcript = QStringLiteral("这个软件的鼠标很好用，支持GitHub吗？");
    const QString shaped = QStringLiteral("這個軟體的滑鼠很好用, 支援 GitHub 嗎?");
    m_extraSettings = {
        {QStringLiteral("outputScript"), QStringLiteral("traditional-taiwan")},
        {QStringLiteral("appRules"),
         QStringLiteral(R"([{"app":"paste-target","paste":"ctrl-v","halfWidth":true,"spaceHanLatin":true,)"
                        R"("polish":false},{"app":"konsole","paste":"ctrl-shift-v"}])")}};
    ASSERT_NO_FATAL_FAILURE(startDictationSetup(rightCommand));

    ASSERT_TRUE(m_keys.tap(rightCommand.keysym));
    ASSERT_TRUE(m_log.waitFor(QStringLiteral("audio recorder started"), pipelineBoundMs));
    ASSERT_NO_FATAL_FAILURE(speakIntoMicrophone());
    ASSERT_TRUE(m_keys.tap(rightCommand.keysym));

    ASSERT_TRUE(m_log.waitFor(QStringLiteral("paste posted strategy=local-command-v result=true"), pipelineBoundMs));
    const QString pasted = m_pasteTarget.waitForLine(
        [&shaped](const QString& line) { return line == QStringLiteral("TEXT:") + shaped; }, pipelineBoundMs);
    EXPECT_FALSE(pasted.isEmpty()) << "the shaped text was not pasted: " << pastedTexts().join(u'|').toStdString();
    EXPECT_TRUE(m_log.contains(QStringLiteral("polish skipped: the rule for paste-target has it off")));
    EXPECT_FALSE(m_log.contains(QStringLiteral("polish request started")));
    EXPECT_FALSE(m_log.contains(QStringLiteral("application rules:")));
    const QJsonArray entries = historyEntries();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries.first().toObject().value(QLatin1String("text")).toString(), shaped);
}

// With the same table, the desktop's terminal in front at the press keeps its Ctrl+Shift+V and
// receives the text as one line.
TEST_F(EndToEndTest, WithAUserTableATerminalStillGetsItsTextThroughControlShiftV)
{
    m_extraSettings = {
        {QStringLiteral("appRules"),
         QStringLiteral(R"([{"app":"paste-target","halfWidth":true},{"app":"konsole","paste":"ctrl-shift-v"}])")}};
    ASSERT_NO_FATAL_FAILURE(startDictationSetup(rightCommand));

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString received = dir.filePath(QStringLiteral("received"));
    QProcess terminal;
    terminal.setProcessEnvironment(xcbEnvironment());
    terminal.start(QStringLiteral("konsole"),
                   {QStringLiteral("--separate"), QStringLiteral("-e"), QStringLiteral("/usr/bin/python3"),
                    TestEnvironment::sourceDir() + QStringLiteral("/tests/wayland/terminal-recorder.py"), received});
    ASSERT_TRUE(terminal.waitForStarted(startBoundMs));
    // WM_CLASS of the window the window manager calls active, as xprop prints it.
    const auto frontClass = [] {
        const auto run = [](const QStringList& arguments) {
            QProcess query;
            query.start(QStringLiteral("xprop"), arguments);
            return query.waitForFinished(2000) ? QString::fromUtf8(query.readAllStandardOutput()) : QString();
        };
        const QString active = run({QStringLiteral("-root"), QStringLiteral("_NET_ACTIVE_WINDOW")});
        const QString id = active.section(QLatin1Char(' '), -1).trimmed();
        return id.startsWith(QLatin1String("0x"))
                   ? run({QStringLiteral("-id"), id, QStringLiteral("WM_CLASS")}).trimmed()
                   : QString();
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(received + QStringLiteral(".ready")); }, startBoundMs))
        << terminal.readAllStandardError().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return frontClass().endsWith(QLatin1String("\"konsole\"")); }, startBoundMs))
        << "in front: " << frontClass().toStdString();

    ASSERT_TRUE(m_keys.tap(rightCommand.keysym));
    ASSERT_TRUE(m_log.waitFor(QStringLiteral("audio recorder started"), pipelineBoundMs));
    ASSERT_NO_FATAL_FAILURE(speakIntoMicrophone());
    ASSERT_TRUE(m_keys.tap(rightCommand.keysym));

    const auto receivedText = [&received] {
        QFile file(received);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return receivedText() == polishedText; }, pipelineBoundMs))
        << receivedText().toStdString();
    EXPECT_TRUE(m_log.contains(QStringLiteral("paste scheduled strategy=terminal-control-shift-v frontmost=konsole")));
    QFile stop(received + QStringLiteral(".stop"));
    EXPECT_TRUE(stop.open(QIODevice::WriteOnly));
    stop.close();
    terminal.terminate();
    terminal.waitForFinished(startBoundMs);
}

TEST_F(EndToEndTest, DictationIsCommittedThroughTheInputMethodAndTheClipboardKept)
{
    ASSERT_EQ(qgetenv("VOXMERE_FCITX5"), QByteArray("1"))
        << "needs the test desktop's fcitx5: VOXMERE_FCITX5_ADDON_DIR=<build>/src/fcitx5-addon";
    // The user's own clipboard content; the holder answers one request, ours at the end.
    const QString usersClipboard = QStringLiteral("用户自己复制的内容");
    QProcess holder;
    holder.start(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"),
                                           QStringLiteral("-loops"), QStringLiteral("1")});
    ASSERT_TRUE(holder.waitForStarted());
    holder.write(usersClipboard.toUtf8());
    holder.closeWriteChannel();
    ASSERT_TRUE(holder.waitForFinished(startBoundMs)); // it forks to serve the selection

    ASSERT_NO_FATAL_FAILURE(startDictationSetup(rightCommand, {}, true));
    // Qt's fcitx5 client sets up its input context a moment after the window became active.
    auto targetFocusedInFcitx = [] {
        QProcess query;
        query.start(QStringLiteral("dbus-send"),
                    {QStringLiteral("--session"), QStringLiteral("--print-reply"),
                     QStringLiteral("--dest=org.fcitx.Fcitx5"), QStringLiteral("/local/tarvek/Voxmere/InputMethod"),
                     QStringLiteral("local.tarvek.Voxmere.InputMethod1.FocusedProgram")});
        return query.waitForFinished(2000) && query.readAllStandardOutput().contains("\"paste-target\"");
    };
    ASSERT_TRUE(QTest::qWaitFor(targetFocusedInFcitx, startBoundMs)) << "paste-target's input context has no focus";
    ASSERT_TRUE(m_keys.tap(rightCommand.keysym));
    ASSERT_TRUE(m_log.waitFor(QStringLiteral("audio recorder started"), pipelineBoundMs));
    ASSERT_NO_FATAL_FAILURE(speakIntoMicrophone());
    ASSERT_TRUE(m_keys.tap(rightCommand.keysym));

    const QString committed = m_pasteTarget.waitForLine(
        [](const QString& line) { return line == QStringLiteral("TEXT:") + polishedText; }, pipelineBoundMs);
    EXPECT_FALSE(committed.isEmpty()) << "the polished text did not arrive through the input method";
    ASSERT_TRUE(m_log.waitFor(QStringLiteral("insert strategy=input-method-commit result=committed"), pipelineBoundMs));
    EXPECT_EQ(m_log.first(QStringLiteral("paste scheduled")), QString());

    QProcess reader;
    reader.start(QStringLiteral("xclip"),
                 {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")});
    ASSERT_TRUE(reader.waitForFinished(startBoundMs));
    EXPECT_EQ(QString::fromUtf8(reader.readAllStandardOutput()), usersClipboard);
}

// 静音自动结束 = 3 s: one tap, two seconds of the room, the phrase, then nothing. The recording ends
// by itself about three seconds after the speech and the text is pasted; the quiet before the
// speech did not end it.
TEST_F(EndToEndTest, SilenceAfterSpeechEndsATappedDictationAndTheTextIsPasted)
{
    m_extraSettings = {{QStringLiteral("silenceAutoEndSeconds"), 3}};
    ASSERT_NO_FATAL_FAILURE(startDictationSetup(rightCommand));
    const QString padded = m_work.filePath(QStringLiteral("room-then-speech.wav"));
    ASSERT_EQ(QProcess::execute(QStringLiteral("sox"), {speechFile(), padded, QStringLiteral("pad"),
                                                        QStringLiteral("2"), QStringLiteral("0")}),
              0);

    ASSERT_TRUE(m_keys.tap(rightCommand.keysym));
    ASSERT_TRUE(m_log.waitFor(QStringLiteral("audio recorder started"), pipelineBoundMs));
    QProcess player;
    player.start(QStringLiteral("paplay"), {QStringLiteral("--device=vmic"), padded});
    ASSERT_TRUE(player.waitForFinished(speechBoundMs));
    ASSERT_EQ(player.exitCode(), 0) << "paplay failed";

    // No second tap. The polish is not what this is about (the first test covers it): the raw
    // transcript, pasted when the polish cannot be reached, counts as delivered too.
    const QString pasted = waitForDictationText();
    EXPECT_FALSE(pasted.isEmpty()) << "the text was not pasted into the target";
    EXPECT_TRUE(m_log.contains(QStringLiteral("recording ended by silence silence=")));
    EXPECT_TRUE(m_log.contains(QStringLiteral("overlay transcribing shown; finishing ASR")));

    const QJsonArray entries = historyEntries();
    ASSERT_EQ(entries.size(), 1);
    const QJsonObject entry = entries.first().toObject();
    EXPECT_EQ(entry.value(QLatin1String("state")).toString(), QStringLiteral("completed"));
    EXPECT_EQ(entry.value(QLatin1String("endedBy")).toString(), QStringLiteral("silence"));

    // Measured in the recording itself: the room before the speech is in it, and after the last
    // loud sample comes about the chosen silence.
    const WavFile wav = readWav(recordingPath(entry));
    ASSERT_EQ(wav.problem.toStdString(), "");
    const auto sample = [&wav](qsizetype i) {
        return std::abs(int(qint16(quint16(quint8(wav.samples.at(i * 2)) | quint8(wav.samples.at(i * 2 + 1)) << 8))));
    };
    const qsizetype count = wav.samples.size() / 2;
    qsizetype first = 0;
    while (first < count && sample(first) < 1000) {
        ++first;
    }
    qsizetype last = count - 1;
    while (last > 0 && sample(last) < 1000) {
        --last;
    }
    ASSERT_LT(first, last) << "no speech in the recording";
    EXPECT_GT(double(first) / 16000.0, 1.5) << "the quiet before the speech is missing";
    const double after = double(count - 1 - last) / 16000.0;
    EXPECT_GT(after, 2.5);
    EXPECT_LT(after, 4.0);
}

TEST_F(EndToEndTest, EscapeDuringRecordingKeepsNothing)
{
    ASSERT_NO_FATAL_FAILURE(startDictationSetup(rightCommand));

    ASSERT_TRUE(m_keys.tap(rightCommand.keysym));
    ASSERT_TRUE(m_log.waitFor(QStringLiteral("audio recorder started"), pipelineBoundMs));
    // Audio is flowing to the recogniser when the user changes their mind.
    ASSERT_FALSE(m_asr.waitForLineStartingWith(QStringLiteral("AUDIO "), pipelineBoundMs).isEmpty());
    ASSERT_TRUE(m_keys.tap(QStringLiteral("Escape")));

    ASSERT_TRUE(m_log.waitFor(QStringLiteral("recording cancelled by Escape"), pipelineBoundMs));
    // The session is closed without asking for a result.
    EXPECT_FALSE(m_asr.waitForLineStartingWith(QStringLiteral("CLOSED"), pipelineBoundMs).isEmpty());
    EXPECT_TRUE(m_asr.linesStartingWith(QStringLiteral("FRAME 102")).isEmpty());

    EXPECT_EQ(historyEntries(), QJsonArray());
    EXPECT_EQ(recordingFiles(), QStringList());
    EXPECT_FALSE(m_log.contains(QStringLiteral("history recording saved")));
    EXPECT_FALSE(m_log.contains(QStringLiteral("paste scheduled")));
    EXPECT_EQ(pastedTexts(), QStringList());
    EXPECT_TRUE(polishRequests().isEmpty());
}

// A user of the older console's credentials, at an endpoint that speaks only the service's published
// framing: the first dictation is refused in the event framing, moves to the other one and is
// pasted; every connection carries the APP ID and access token from the keyring.
TEST_F(EndToEndTest, AppIDCredentialsAtASequenceOnlyEndpointGetTheDictationPasted)
{
    storeKey(QStringLiteral("doubao-app-id"), doubaoAppID);
    storeKey(QStringLiteral("doubao-access-token"), doubaoAccessToken);
    m_extraSettings = {{QStringLiteral("speechCredentialKind"), QStringLiteral("appKey")}};
    ASSERT_NO_FATAL_FAILURE(
        startDictationSetup(rightCommand, {QStringLiteral("--dialect"), QStringLiteral("sequence")}));

    ASSERT_TRUE(m_keys.tap(rightCommand.keysym));
    ASSERT_TRUE(m_log.waitFor(QStringLiteral("audio recorder started"), pipelineBoundMs));
    ASSERT_NO_FATAL_FAILURE(speakIntoMicrophone());
    ASSERT_TRUE(m_keys.tap(rightCommand.keysym));

    const QString pasted = m_pasteTarget.waitForLine(
        [](const QString& line) { return line == QStringLiteral("TEXT:") + polishedText; }, pipelineBoundMs);
    EXPECT_FALSE(pasted.isEmpty()) << "the polished text was not pasted into the target";
    ASSERT_FALSE(m_asr.waitForLineStartingWith(QStringLiteral("LAST "), pipelineBoundMs).isEmpty());
    EXPECT_EQ(m_asr.linesStartingWith(QStringLiteral("VIOLATION")), QStringList());
    EXPECT_EQ(m_asr.linesStartingWith(QStringLiteral("REFUSED-DIALECT")),
              QStringList{QStringLiteral("REFUSED-DIALECT event refuse")});
    EXPECT_EQ(m_asr.linesStartingWith(QStringLiteral("DIALECT")), QStringList{QStringLiteral("DIALECT sequence")});
    const QStringList connections = m_asr.linesStartingWith(QStringLiteral("CONNECTION"));
    ASSERT_EQ(connections.size(), 2);
    for (const QString& connection : connections) {
        EXPECT_TRUE(connection.endsWith(QStringLiteral(" auth=app-key"))) << connection.toStdString();
    }

    const QJsonArray entries = historyEntries();
    ASSERT_EQ(entries.size(), 1);
    const QJsonObject entry = entries.first().toObject();
    EXPECT_EQ(entry.value(QLatin1String("state")).toString(), QStringLiteral("completed"));
    EXPECT_EQ(entry.value(QLatin1String("rawText")).toString(), transcript);
    const WavFile wav = readWav(recordingPath(entry));
    ASSERT_EQ(wav.problem.toStdString(), "");
    EXPECT_EQ(wav.samples.size(), audioBytesReceived()) << "the recording kept differs from the audio sent";
    expectInOrder(
        m_log.messages(),
        {
            QStringLiteral("recognition protocol event (automatic, nothing completed here yet)"),
            QStringLiteral("recognition protocol switched from event to sequence: error frame 45000001 before the "
                           "first answer"),
            QStringLiteral("recognition success characters=%1").arg(transcript.size()),
        });
    for (const QString& message : m_log.messages()) {
        EXPECT_FALSE(message.contains(doubaoAccessToken)) << message.toStdString();
    }
}

TEST_F(EndToEndTest, ServiceErrorLeavesFailedRecordWithItsAudio)
{
    const QString serviceMessage = QStringLiteral("substitute refused the audio");
    ASSERT_NO_FATAL_FAILURE(startDictationSetup(
        rightCommand, {QStringLiteral("--at"), QStringLiteral("audio=error:45000081:") + serviceMessage}));

    ASSERT_TRUE(m_keys.tap(rightCommand.keysym));
    // The log is written by its own thread: wait for the last line the failure writes.
    ASSERT_TRUE(m_log.waitFor(QStringLiteral("pipeline error shown: "), pipelineBoundMs));

    const QJsonArray entries = historyEntries();
    ASSERT_EQ(entries.size(), 1);
    const QJsonObject entry = entries.first().toObject();
    EXPECT_EQ(entry.value(QLatin1String("state")).toString(), QStringLiteral("failed"));
    // The code's advice for the user; the service's own words go to the log; the connection's
    // log id stays with the record.
    EXPECT_EQ(entry.value(QLatin1String("errorMessage")).toString(),
              QStringLiteral("豆包语音识别等待音频超时：请检查网络是否稳定后重试。"));
    EXPECT_TRUE(m_log.contains(QStringLiteral("recognition service error 45000081: ") + serviceMessage));
    const QString logID = m_asr.linesStartingWith(QStringLiteral("LOGID ")).value(0).mid(6);
    ASSERT_FALSE(logID.isEmpty());
    EXPECT_EQ(entry.value(QLatin1String("serviceLogID")).toString(), logID);
    EXPECT_TRUE(m_log.first(QStringLiteral("recognition failed: ")).endsWith(QStringLiteral(" logid=") + logID))
        << m_log.first(QStringLiteral("recognition failed: ")).toStdString();
    EXPECT_FALSE(entry.contains(QLatin1String("rawText")));

    ASSERT_TRUE(entry.contains(QLatin1String("audioFileName")));
    const WavFile wav = readWav(recordingPath(entry));
    ASSERT_EQ(wav.problem.toStdString(), "");
    EXPECT_GT(wav.samples.size(), 0);
    EXPECT_TRUE(m_log.first(QStringLiteral("history recording saved id="))
                    .endsWith(QStringLiteral("audioBytes=%1").arg(wav.samples.size())));

    expectInOrder(m_log.messages(), {
                                        QStringLiteral("pipeline pressed recording=false processing=false"),
                                        QStringLiteral("audio recorder started"),
                                        QStringLiteral("recognition failed: "),
                                        QStringLiteral("history recording saved id="),
                                        QStringLiteral("audio recorder stopped after recognition failure duration="),
                                        QStringLiteral("history recognition failed id="),
                                        QStringLiteral("pipeline error shown: "),
                                    });
    EXPECT_FALSE(m_log.contains(QStringLiteral("paste scheduled")));
    EXPECT_EQ(pastedTexts(), QStringList());
    EXPECT_TRUE(polishRequests().isEmpty());
}

TEST_F(EndToEndTest, QuitDuringRecordingEndsCleanlyAndKeepsTheAudio)
{
    ASSERT_NO_FATAL_FAILURE(startDictationSetup(rightCommand));

    ASSERT_TRUE(m_keys.tap(rightCommand.keysym));
    ASSERT_TRUE(m_log.waitFor(QStringLiteral("audio recorder started"), pipelineBoundMs));
    ASSERT_FALSE(m_asr.waitForLineStartingWith(QStringLiteral("AUDIO "), pipelineBoundMs).isEmpty());

    // The way a session ends a program: SIGTERM, with capture and streaming in full flight. Under
    // the sanitizers any use of a component after its teardown ends the process with an error.
    const std::optional<int> exitCode = m_voxmere.terminate(pipelineBoundMs);
    m_voxmereStarted = false;
    ASSERT_TRUE(exitCode.has_value()) << "voxmere did not end by itself: " << m_voxmere.standardError().toStdString();
    EXPECT_EQ(*exitCode, 0) << m_voxmere.standardError().toStdString();

    const QJsonArray entries = historyEntries();
    ASSERT_EQ(entries.size(), 1);
    const QJsonObject entry = entries.first().toObject();
    EXPECT_EQ(entry.value(QLatin1String("state")).toString(), QStringLiteral("failed"));
    EXPECT_EQ(entry.value(QLatin1String("errorMessage")).toString(), QStringLiteral("程序退出，本段录音未识别。"));
    const WavFile wav = readWav(recordingPath(entry));
    ASSERT_EQ(wav.problem.toStdString(), "");
    EXPECT_GT(wav.samples.size(), 0);

    // The session was closed rather than left to time out, and nothing reached the target.
    EXPECT_FALSE(m_asr.waitForLineStartingWith(QStringLiteral("CLOSED"), pipelineBoundMs).isEmpty());
    EXPECT_EQ(pastedTexts(), QStringList());
    expectInOrder(m_log.messages(), {
                                        QStringLiteral("audio recorder started"),
                                        QStringLiteral("program quitting"),
                                        QStringLiteral("program quitting during dictation state=recording"),
                                        QStringLiteral("history recording saved id="),
                                        QStringLiteral("audio recorder stopped at quit duration="),
                                        QStringLiteral("history recognition failed id="),
                                    });
}

TEST_F(EndToEndTest, TooShortRecordingStaysUnrecognised)
{
    ASSERT_NO_FATAL_FAILURE(startDictationSetup(rightOption));

    // Held and let go at once.
    ASSERT_TRUE(m_keys.press(rightOption.keysym));
    ASSERT_TRUE(m_keys.release(rightOption.keysym));
    ASSERT_TRUE(m_log.waitFor(QStringLiteral("history recognition failed"), pipelineBoundMs));

    const QJsonArray entries = historyEntries();
    ASSERT_EQ(entries.size(), 1);
    const QJsonObject entry = entries.first().toObject();
    EXPECT_EQ(entry.value(QLatin1String("state")).toString(), QStringLiteral("failed"));
    EXPECT_EQ(entry.value(QLatin1String("errorMessage")).toString(), tooShortMessage);
    EXPECT_LT(entry.value(QLatin1String("duration")).toDouble(), 0.18);
    EXPECT_FALSE(entry.contains(QLatin1String("rawText")));
    if (entry.contains(QLatin1String("audioFileName"))) {
        EXPECT_EQ(readWav(recordingPath(entry)).problem.toStdString(), "");
    }

    // A release this quick may come before the sound server has answered the start, so
    // "audio recorder started" may be missing; the recording is stopped and failed all the same.
    expectInOrder(m_log.messages(), {
                                        QStringLiteral("pipeline pressed recording=false processing=false"),
                                        QStringLiteral("pipeline released recording=true"),
                                        QStringLiteral("audio recorder stopped duration="),
                                        QStringLiteral("recording cancelled: duration below 0.18s"),
                                        QStringLiteral("history recognition failed id="),
                                    });
    // Nothing was asked of the recogniser, and nothing reached the target.
    EXPECT_TRUE(m_asr.linesStartingWith(QStringLiteral("FRAME 102")).isEmpty());
    EXPECT_FALSE(m_log.contains(QStringLiteral("overlay transcribing shown")));
    EXPECT_FALSE(m_log.contains(QStringLiteral("paste scheduled")));
    EXPECT_EQ(pastedTexts(), QStringList());
    EXPECT_TRUE(polishRequests().isEmpty());
}

// What a compositor binding does (`bindsym` exec voxmere --press, `bindsym --release` exec voxmere
// --release): the commands hold the hotkey, without a key going down anywhere.
TEST_F(EndToEndTest, ControlCommandsHoldTheHotkeyLikeADesktopBinding)
{
    ASSERT_NO_FATAL_FAILURE(startDictationSetup(rightOption));
    const auto control = [this](const QString& flag) {
        QProcess command;
        command.setProcessEnvironment(xcbEnvironment());
        command.start(m_voxmereProgram, {flag});
        EXPECT_TRUE(command.waitForFinished(startBoundMs)) << flag.toStdString();
        EXPECT_EQ(command.exitCode(), 0) << flag.toStdString() << ": " << command.readAllStandardError().toStdString();
        return QString::fromUtf8(command.readAllStandardOutput());
    };
    const auto recordingsStarted = [this] {
        return m_log.messages().filter(QStringLiteral("audio recorder started")).size();
    };
    EXPECT_EQ(control(QStringLiteral("--status")), QStringLiteral("idle\n"));

    // A change of mind first: --cancel is Escape, and the release that follows is harmless.
    control(QStringLiteral("--press"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return recordingsStarted() == 1; }, pipelineBoundMs));
    EXPECT_EQ(control(QStringLiteral("--status")), QStringLiteral("recording\n"));
    control(QStringLiteral("--cancel"));
    ASSERT_TRUE(m_log.waitFor(QStringLiteral("recording cancelled by Escape"), pipelineBoundMs));
    control(QStringLiteral("--release"));
    EXPECT_EQ(historyEntries(), QJsonArray());

    // Then the dictation, held while speaking and let go.
    control(QStringLiteral("--press"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return recordingsStarted() == 2; }, pipelineBoundMs));
    ASSERT_NO_FATAL_FAILURE(speakIntoMicrophone());
    control(QStringLiteral("--release"));

    const QString pasted = m_pasteTarget.waitForLine(
        [](const QString& line) { return line == QStringLiteral("TEXT:") + polishedText; }, pipelineBoundMs);
    EXPECT_FALSE(pasted.isEmpty()) << "the polished text was not pasted into the target";
    EXPECT_EQ(m_keys.activeWindow(), m_targetWindow);
    EXPECT_TRUE(QTest::qWaitFor([&] { return control(QStringLiteral("--status")) == QStringLiteral("idle\n"); },
                                pipelineBoundMs));
    const QJsonArray entries = historyEntries();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries.first().toObject().value(QLatin1String("state")).toString(), QStringLiteral("completed"));
    EXPECT_EQ(m_asr.linesStartingWith(QStringLiteral("VIOLATION")), QStringList());
}

// 资源 ID 自动 with default settings, against a service whose account holds only model 1.0: the first
// dictation moves to 1.0 by itself, with its audio, and the next one starts there.
TEST_F(EndToEndTest, ModelOneServesWhenTwoIsNotGrantedAndTheNextDictationStartsThere)
{
    const QString seedDuration = QStringLiteral("volc.seedasr.sauc.duration");
    const QString seedConcurrent = QStringLiteral("volc.seedasr.sauc.concurrent");
    const QString bigDuration = QStringLiteral("volc.bigasr.sauc.duration");
    ASSERT_NO_FATAL_FAILURE(startDictationSetup(rightCommand, {QStringLiteral("--refuse-resource"), seedDuration,
                                                               QStringLiteral("--refuse-resource"), seedConcurrent}));
    const auto resourcesAsked = [this] {
        QStringList resources;
        for (const QString& line : m_asr.linesStartingWith(QStringLiteral("CONNECTION "))) {
            resources << line.section(QStringLiteral("resource="), 1).section(QLatin1Char(' '), 0, 0);
        }
        return resources;
    };

    for (int dictation = 1; dictation <= 2; ++dictation) {
        ASSERT_TRUE(m_keys.tap(rightCommand.keysym));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return m_log.messages().filter(QStringLiteral("audio recorder started")).size() == dictation; },
            pipelineBoundMs));
        ASSERT_NO_FATAL_FAILURE(speakIntoMicrophone());
        ASSERT_TRUE(m_keys.tap(rightCommand.keysym));
        ASSERT_TRUE(QTest::qWaitFor([&] { return pastedTexts().size() == dictation; }, pipelineBoundMs))
            << "dictation " << dictation << " was not pasted";
        EXPECT_EQ(pastedTexts().constLast(), polishedText.repeated(dictation)); // the field keeps the first
    }
    EXPECT_EQ(resourcesAsked(), (QStringList{seedDuration, seedConcurrent, bigDuration, bigDuration}));
    EXPECT_TRUE(m_log.contains(QStringLiteral("recognition resource ") + seedDuration +
                               QStringLiteral(" is not granted to this account")));
    expectInOrder(m_log.messages(),
                  {
                      QStringLiteral("recognition resource ") + seedDuration +
                          QStringLiteral(" (automatic, nothing completed for these credentials yet)"),
                      QStringLiteral("recognition upgrade refused: HTTP 403 for resource ") + seedDuration,
                      QStringLiteral("recognition served by resource ") + bigDuration,
                      QStringLiteral("recognition resource ") + bigDuration +
                          QStringLiteral(" (automatic, the last to complete for these credentials)"),
                      QStringLiteral("recognition served by resource ") + bigDuration,
                  });
    const QJsonArray entries = historyEntries();
    ASSERT_EQ(entries.size(), 2);
    for (const QJsonValue& entry : entries) {
        EXPECT_EQ(entry.toObject().value(QLatin1String("state")).toString(), QStringLiteral("completed"));
    }
    EXPECT_EQ(m_asr.linesStartingWith(QStringLiteral("VIOLATION")), QStringList());
}

// Refused on every resource: the record says what to do and keeps the last connection's log id.
TEST_F(EndToEndTest, RefusedOnEveryResourceTheRecordSaysWhatToDoWithTheLogID)
{
    ASSERT_NO_FATAL_FAILURE(
        startDictationSetup(rightCommand, {QStringLiteral("--refuse-upgrade"), QStringLiteral("403")}));

    ASSERT_TRUE(m_keys.tap(rightCommand.keysym));
    ASSERT_TRUE(m_log.waitFor(QStringLiteral("pipeline error shown: "), pipelineBoundMs));

    const QJsonArray entries = historyEntries();
    ASSERT_EQ(entries.size(), 1);
    const QJsonObject entry = entries.first().toObject();
    EXPECT_EQ(entry.value(QLatin1String("state")).toString(), QStringLiteral("failed"));
    EXPECT_EQ(
        entry.value(QLatin1String("errorMessage")).toString(),
        QStringLiteral("豆包语音识别没有为你的账号开通任何一种识别资源（模型 2.0 和 1.0 的小时版、并发版都试过了）："
                       "请在豆包语音控制台的“开通管理”中开通其中一种后重试。"));
    const QStringList logIDs = m_asr.linesStartingWith(QStringLiteral("LOGID "));
    ASSERT_EQ(logIDs.size(), 4);
    EXPECT_EQ(entry.value(QLatin1String("serviceLogID")).toString(), logIDs.last().mid(6));
    EXPECT_TRUE(m_log.first(QStringLiteral("pipeline error shown: ")).contains(QStringLiteral("开通管理")));
    EXPECT_EQ(pastedTexts(), QStringList());
}

// The first configured start on a machine so busy that the main window came seconds late: the user
// has turned to their own window meanwhile. Ours is not raised over it (not shown at all), and the
// dictation right after goes into the user's window. The window's first showing is held back on
// purpose for that.
TEST_F(EndToEndTest, AMainWindowShownLateByABusyMachineNeverComesOverTheUsersWindow)
{
    m_introductionsSeen = false;
    m_voxmereArguments = {QStringLiteral("--hold-first-window-ms=4000")};
    m_waitForMainWindow = false;
    ASSERT_NO_FATAL_FAILURE(startDictationSetup(rightCommand));
    ASSERT_FALSE(m_log.contains(QStringLiteral("main window shown"))) << "the hold-back did not hold it back";

    ASSERT_TRUE(m_log.waitFor(QStringLiteral("main window held back: another window was activated since the start"),
                              startBoundMs));
    EXPECT_FALSE(m_log.contains(QStringLiteral("main window shown")));
    EXPECT_EQ(m_keys.activeWindow(), m_targetWindow);

    ASSERT_TRUE(m_keys.tap(rightCommand.keysym));
    ASSERT_TRUE(m_log.waitFor(QStringLiteral("audio recorder started"), pipelineBoundMs));
    ASSERT_NO_FATAL_FAILURE(speakIntoMicrophone());
    ASSERT_TRUE(m_keys.tap(rightCommand.keysym));
    const QString pasted = m_pasteTarget.waitForLine(
        [](const QString& line) { return line == QStringLiteral("TEXT:") + polishedText; }, pipelineBoundMs);
    EXPECT_FALSE(pasted.isEmpty()) << "the polished text was not pasted into the user's window";
    EXPECT_EQ(m_keys.activeWindow(), m_targetWindow);
    EXPECT_FALSE(m_log.contains(QStringLiteral("main window shown")));
    // The introductions were made all the same: the next start does not try again.
    QSettings settings(m_configDir + QStringLiteral("/settings.conf"), QSettings::IniFormat);
    EXPECT_EQ(settings.value(QStringLiteral("polishFeatureIntroVersion")).toInt(), 1);
}

// The first configured start with nothing in the way: the window comes up once, on the settings
// page that introduces the polish step, and has the focus.
TEST_F(EndToEndTest, TheFirstConfiguredStartShowsTheWindowOnce)
{
    m_introductionsSeen = false;
    ASSERT_NO_FATAL_FAILURE(startServices({}));
    ASSERT_NO_FATAL_FAILURE(writeSettings(rightCommand));
    m_log = DiagnosticLogTail();
    ASSERT_TRUE(m_voxmere.start(m_voxmereProgram, {}, xcbEnvironment()));
    m_voxmereStarted = true;
    ASSERT_TRUE(m_log.waitFor(QStringLiteral("main window shown"), startBoundMs));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            QProcess name;
            name.start(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow"), QStringLiteral("getwindowname")});
            return name.waitForFinished(startBoundMs) &&
                   QString::fromUtf8(name.readAllStandardOutput()).trimmed() == QStringLiteral("声笺输入法");
        },
        startBoundMs))
        << "the main window did not get the focus";
    // Everything the start does has been done once the tray is up and the control bus answers.
    ASSERT_TRUE(m_log.waitFor(QStringLiteral("hotkey sources "), startBoundMs));
    QProcess status;
    status.start(m_voxmereProgram, {QStringLiteral("--status")});
    ASSERT_TRUE(status.waitForFinished(startBoundMs));
    EXPECT_EQ(m_log.messages().filter(QStringLiteral("main window shown")).size(), 1);
    // On the settings page, which says what is new.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return QSettings(m_configDir + QStringLiteral("/settings.conf"), QSettings::IniFormat)
                       .value(QStringLiteral("mainWindowSection"))
                       .toString() == QStringLiteral("settings");
        },
        startBoundMs));
}

// ---- other programs' sound while the user speaks ----------------------------------------------

// A player the user listens to, one the user had paused, and a program without a player, all
// playing into a sink of their own (never into the virtual microphone).
class OtherAudioEndToEndTest : public EndToEndTest {
protected:
    void SetUp() override
    {
        EndToEndTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        ASSERT_TRUE(m_sink.isReady());
        m_tone = OtherAudioWorld::makeTone(m_work);
        ASSERT_FALSE(m_tone.isEmpty());
        QFile::remove(heldAudioPath());
    }

    static QString heldAudioPath()
    {
        return qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/voxmere-held-audio.json");
    }
    // 20 % of the stream's own volume, as the program lowers it.
    static quint32 lowered(quint32 own) { return quint32(std::lround(double(own) * 0.2)); }
    static bool near(const QList<quint32>& volume, quint32 expected)
    {
        return !volume.isEmpty() && std::all_of(volume.begin(), volume.end(), [expected](quint32 v) {
            return std::abs(qint64(v) - qint64(expected)) <= 700;
        });
    }
    // Milliseconds between the first lines with these prefixes, from the log's time stamps.
    qint64 msBetween(const QString& from, const QString& to) const
    {
        QFile file(diagnosticLogPath);
        if (!file.open(QIODevice::ReadOnly)) {
            return -1;
        }
        QDateTime fromTime;
        QDateTime toTime;
        for (const QByteArray& raw : file.readAll().split('\n')) {
            const QString line = QString::fromUtf8(raw);
            const qsizetype space = line.indexOf(u' ');
            if (space <= 0) {
                continue;
            }
            const QDateTime stamp = QDateTime::fromString(line.left(space), Qt::ISODateWithMs);
            const QString message = line.mid(space + 1);
            if (message.startsWith(from)) {
                fromTime = stamp;
                toTime = QDateTime();
            } else if (message.startsWith(to) && fromTime.isValid() && !toTime.isValid()) {
                toTime = stamp;
            }
        }
        return fromTime.isValid() && toTime.isValid() ? fromTime.msecsTo(toTime) : -1;
    }

    PrivateSink m_sink;
    QString m_tone;
};

TEST_F(OtherAudioEndToEndTest, APlayingPlayerIsPausedWhileDictatingAndResumedAfterThePaste)
{
    PlayingProgram music;
    PlayingProgram pausedByUser;
    ASSERT_TRUE(music.startMpv(m_sink.name(), m_tone));
    ASSERT_TRUE(pausedByUser.startMpv(m_sink.name(), m_tone, true));
    ASSERT_NO_FATAL_FAILURE(startDictationSetup(rightCommand));

    ASSERT_TRUE(m_keys.tap(rightCommand.keysym));
    ASSERT_TRUE(m_log.waitFor(QStringLiteral("audio recorder started"), pipelineBoundMs));
    // Paused while the user speaks.
    EXPECT_TRUE(QTest::qWaitFor([&] { return music.status() == QStringLiteral("Paused"); }, pipelineBoundMs));
    EXPECT_TRUE(QFile::exists(heldAudioPath()));
    ASSERT_NO_FATAL_FAILURE(speakIntoMicrophone());
    EXPECT_EQ(music.status(), QStringLiteral("Paused"));
    ASSERT_TRUE(m_keys.tap(rightCommand.keysym));

    // The dictation's text in the window is what the player waits for.
    ASSERT_FALSE(waitForDictationText().isEmpty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return music.status() == QStringLiteral("Playing"); }, pipelineBoundMs));
    // The one the user had paused stays paused; nothing is left held.
    EXPECT_EQ(pausedByUser.status(), QStringLiteral("Paused"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !QFile::exists(heldAudioPath()); }, pipelineBoundMs));
    // Only our own lines: the log file is shared with any other voxmere on the machine.
    expectInOrder(m_log.messages(), {
                                        QStringLiteral("other audio paused player=") + music.busName(),
                                        // The inserter's answer: the text is on the clipboard and its
                                        // paste keystroke scheduled (posted 60 ms later).
                                        QStringLiteral("paste scheduled"),
                                        QStringLiteral("other audio resumed player=") + music.busName(),
                                    });
    EXPECT_FALSE(m_log.contains(QStringLiteral("other audio paused player=") + pausedByUser.busName()));
    const qint64 latency = msBetween(QStringLiteral("audio recorder started"), QStringLiteral("other audio paused"));
    RecordProperty("pause_latency_ms", std::to_string(latency));
    std::cerr << "capture start to player paused (log time stamps): " << latency << " ms\n";
}

TEST_F(OtherAudioEndToEndTest, UnderLowerAStreamGoesDownAndBackToItsOwnVolume)
{
    PlayingProgram music;
    PlayingProgram stream;
    ASSERT_TRUE(music.startMpv(m_sink.name(), m_tone));
    ASSERT_TRUE(stream.startPaplay(m_sink.name(), m_tone));
    const quint32 index = *stream.stream();
    ASSERT_TRUE(OtherAudioWorld::setStreamVolumePercent(index, 80));
    const QList<quint32> own = OtherAudioWorld::streamVolume(index);
    ASSERT_FALSE(own.isEmpty());
    m_extraSettings.append({QStringLiteral("otherAudioWhileRecording"), QStringLiteral("lower")});
    ASSERT_NO_FATAL_FAILURE(startDictationSetup(rightCommand));

    ASSERT_TRUE(m_keys.tap(rightCommand.keysym));
    ASSERT_TRUE(m_log.waitFor(QStringLiteral("audio recorder started"), pipelineBoundMs));
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return near(OtherAudioWorld::streamVolume(index), lowered(own[0])); }, pipelineBoundMs))
        << "stream volume " << OtherAudioWorld::streamVolume(index).value(0);
    // Players are not paused under 降低音量.
    EXPECT_EQ(music.status(), QStringLiteral("Playing"));
    ASSERT_NO_FATAL_FAILURE(speakIntoMicrophone());
    ASSERT_TRUE(m_keys.tap(rightCommand.keysym));

    // The dictation's text in the window is what the player waits for.
    ASSERT_FALSE(waitForDictationText().isEmpty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return OtherAudioWorld::streamVolume(index) == own; }, pipelineBoundMs))
        << "stream volume " << OtherAudioWorld::streamVolume(index).value(0) << " instead of " << own[0];
    EXPECT_TRUE(QTest::qWaitFor([&] { return !QFile::exists(heldAudioPath()); }, pipelineBoundMs));
}

TEST_F(OtherAudioEndToEndTest, WhatAKilledRunPausedAndLoweredComesBackAtTheNextStart)
{
    PlayingProgram music;
    PlayingProgram stream;
    ASSERT_TRUE(music.startMpv(m_sink.name(), m_tone));
    ASSERT_TRUE(stream.startPaplay(m_sink.name(), m_tone));
    const quint32 index = *stream.stream();
    const QList<quint32> own = OtherAudioWorld::streamVolume(index);
    ASSERT_NO_FATAL_FAILURE(startDictationSetup(rightCommand));

    // Under 暂停播放 the player is paused and paplay, which has no player, is lowered.
    ASSERT_TRUE(m_keys.tap(rightCommand.keysym));
    ASSERT_TRUE(m_log.waitFor(QStringLiteral("audio recorder started"), pipelineBoundMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return music.status() == QStringLiteral("Paused"); }, pipelineBoundMs));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return near(OtherAudioWorld::streamVolume(index), lowered(own[0])); }, pipelineBoundMs));

    // The desktop's keep-alive stream into the virtual microphone carries what we record: left alone.
    EXPECT_TRUE(m_log.waitFor(QStringLiteral("other audio left alone streams=1"), pipelineBoundMs));

    ASSERT_EQ(::kill(pid_t(m_voxmere.processId()), SIGKILL), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_voxmere.isRunning(); }, startBoundMs));
    m_voxmereStarted = false;
    EXPECT_EQ(music.status(), QStringLiteral("Paused"));
    ASSERT_TRUE(QFile::exists(heldAudioPath()));

    m_log = DiagnosticLogTail();
    ASSERT_TRUE(m_voxmere.start(m_voxmereProgram, {}, xcbEnvironment()));
    m_voxmereStarted = true;
    EXPECT_TRUE(QTest::qWaitFor([&] { return music.status() == QStringLiteral("Playing"); }, pipelineBoundMs));
    EXPECT_TRUE(QTest::qWaitFor([&] { return OtherAudioWorld::streamVolume(index) == own; }, pipelineBoundMs));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !QFile::exists(heldAudioPath()); }, pipelineBoundMs));
    // Only paplay was lowered; the keep-alive stream into the virtual microphone never was.
    EXPECT_TRUE(m_log.contains(QStringLiteral("other audio: giving back what the last run held players=1 streams=1")));
}

} // namespace
