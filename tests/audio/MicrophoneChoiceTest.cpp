/*
 * Checks how microphones are listed and which one gets recorded. The PulseSourceList cases add and
 * remove sources on a sound server and wait, with events being processed, until the list agrees.
 * The recorder cases use two private sinks, one as the user's choice and one as the default, and
 * play tones of different pitch so that the recording itself shows where it came from. A ChunkLog
 * and a NoticeLog collect audio and messages on the side, to be compared with the final PCM and
 * the expected wording.
 */
#include "SignalAnalysis.h"
#include "SoundServerFixtures.h"
#include "audio/AudioRecorder.h"
#include "audio/PulseSourceList.h"
#include "support/TestEnvironment.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <ostream>
#include <thread>

namespace {

using namespace SignalAnalysis;
using namespace std::chrono_literals;

constexpr double outputRate = 16000.0;

// Every notice the recorder gave, from whichever thread it came.
class NoticeLog {
public:
    // The callback keeps a pointer to this log, so the log has to exist for as long as the
    // recorder may give a notice.
    AudioRecorder::NoticeCallback receiver()
    {
        return [this](const QString& text) {
            const std::lock_guard guard(m_lock);
            m_notices.append(text);
        };
    }
    // Returns a copy made under the lock, so a caller can read it while further notices are being
    // appended.
    QStringList notices() const
    {
        const std::lock_guard guard(m_lock);
        return m_notices;
    }
    // Polls every 10 ms until at least `count` notices are there, and answers false once the limit
    // has passed. It processes no Qt events, so it suits only notices that do not depend on the
    // caller's event loop. The lock must not be held here, because notices() takes it on each
    // round and the mutex is not recursive.
    bool waitForCount(qsizetype count, std::chrono::milliseconds limit) const
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (notices().size() < count) {
            if (std::chrono::steady_clock::now() >= deadline) {
                return false;
            }
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }

private:
    // Mutable because the const readers have to lock it too.
    mutable std::mutex m_lock;
    QStringList m_notices;
};

// Has to match the recorder's text exactly. The label is the source's description if the recorder
// has seen the source, and the bare name if it never existed.
QString fallbackNotice(const QString& label)
{
    return QStringLiteral("所选麦克风“") + label + QStringLiteral("”已不可用，已改用系统默认麦克风。");
}

// Looks a source up by its server name, not by the description shown to people. The result is a
// copy, so it stays valid when the list changes during later event processing.
std::optional<SoundSource> findSource(const PulseSourceList& list, const QString& name)
{
    for (const SoundSource& source : list.sources()) {
        if (source.name == name) {
            return source;
        }
    }
    return std::nullopt;
}

// How strongly the tone sounds in the stretch of the recording from `from` (in bytes) on.
double toneFrom(const QByteArray& pcm, qsizetype from, double frequency)
{
    // `from` has to be even, since each sample takes two bytes; an odd offset would pair the
    // halves of neighbouring samples.
    const std::vector<double> samples = samplesFromPcm(pcm.mid(from));
    // An offset at or past the end leaves no samples, which counts as no tone.
    return samples.empty() ? 0.0 : toneAmplitude(samples, frequency, outputRate);
}

TEST(PulseSourceListTest, ListsMicrophonesByDescriptionAndFollowsThemComingAndGoing)
{
    VOXMERE_REQUIRE_DESKTOP();
    SoundServerConnection connection;
    PulseSourceList list(connection);
    // The desktop's microphone is there from the first answer on.
    ASSERT_TRUE(QTest::qWaitFor([&] { return findSource(list, QStringLiteral("vmic_src")).has_value(); }, 5000));

    TestSink first(48000, 2, QStringLiteral("测试麦克风 甲"));
    // A driver's description with an escape sequence and a right-to-left override in it.
    TestSink second(16000, 1, QStringLiteral("Mic\u202Eevil\u001b[31m red"));
    ASSERT_TRUE(first.isReady());
    ASSERT_TRUE(second.isReady());
    // Each notice of a new source arrives as an event, so both have to be listed before their
    // descriptions can be dereferenced below.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return findSource(list, first.sourceName()) && findSource(list, second.sourceName()); }, 5000));

    EXPECT_EQ(findSource(list, first.sourceName())->description, QStringLiteral("测试麦克风 甲"));
    const QString hostile = findSource(list, second.sourceName())->description;
    // U+202E reverses the direction of the text after it, and 0x1B starts a terminal escape
    // sequence; neither may reach a menu or a log.
    EXPECT_FALSE(hostile.contains(QChar(0x202E))) << hostile.toStdString();
    EXPECT_FALSE(hostile.contains(QChar(0x1B))) << hostile.toStdString();
    // The readable beginning has to survive: dropping the whole description would satisfy the two
    // checks above as well.
    EXPECT_TRUE(hostile.startsWith(QStringLiteral("Mic"))) << hostile.toStdString();
    // The monitors of outputs are not microphones.
    for (const SoundSource& source : list.sources()) {
        EXPECT_FALSE(source.name.endsWith(QStringLiteral(".monitor"))) << source.name.toStdString();
    }

    // Attached only after both sources are listed, so the signals of their arrival are not
    // counted.
    QSignalSpy changed(&list, &PulseSourceList::sourcesChanged);
    ASSERT_TRUE(second.remove());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !findSource(list, second.sourceName()); }, 5000));
    EXPECT_GE(changed.count(), 1);
    EXPECT_TRUE(findSource(list, first.sourceName()));
}

TEST(PulseSourceListTest, AServerThatGoesAwayEmptiesTheList)
{
    VOXMERE_REQUIRE_DESKTOP();
    auto server = std::make_unique<SourcelessSoundServer>();
    ASSERT_TRUE(server->isReady());
    QProcess pactl;
    // The server starts without any source, so pactl loads one into it. `-s` directs the command
    // to this server instead of the desktop's.
    pactl.start(QStringLiteral("pactl"),
                {QStringLiteral("-s"), server->address(), QStringLiteral("load-module"),
                 QStringLiteral("module-null-source"), QStringLiteral("source_name=voxmere_lone_mic")});
    // Also false when pactl could not be started at all, so the exit code is read only after a
    // real run.
    ASSERT_TRUE(pactl.waitForFinished(10000));
    ASSERT_EQ(pactl.exitCode(), 0) << pactl.readAllStandardError().toStdString();

    SoundServerConnection connection(server->address(), 50ms);
    PulseSourceList list(connection);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return findSource(list, QStringLiteral("voxmere_lone_mic")).has_value(); }, 5000));
    // Ends the server while the connection and the list are still in use, so the list has to empty
    // itself.
    server.reset();
    EXPECT_TRUE(QTest::qWaitFor([&] { return list.sources().isEmpty(); }, 5000))
        << "no microphone is offered from a server that is gone";
}

TEST(PulseSourceListTest, NoServerMeansAnEmptyListAndNoWait)
{
    VOXMERE_REQUIRE_DESKTOP();
    QTemporaryDir dir;
    // The clock starts before the connection is built, so the 500 ms limit covers both
    // constructors.
    const auto before = std::chrono::steady_clock::now();
    SoundServerConnection connection(QStringLiteral("unix:") + dir.filePath(QStringLiteral("no-server-here")));
    PulseSourceList list(connection);
    EXPECT_LT(std::chrono::steady_clock::now() - before, 500ms) << "construction never waits for the server";
    // Lets pending events run, so that the failed connection has a chance to reach the list before
    // it is checked.
    QTest::qWait(100);
    EXPECT_TRUE(list.sources().isEmpty());
}

// Two private microphones: `fallback` stands for the system default, `chosen` is the user's pick.
class MicrophoneChoice : public testing::Test {
protected:
    void SetUp() override
    {
        VOXMERE_REQUIRE_DESKTOP();
        // The two sinks differ in rate and channel count, so moving from one to the other also
        // changes the format that is captured.
        fallback = std::make_unique<TestSink>(48000, 2, QStringLiteral("默认麦克风"));
        chosen = std::make_unique<TestSink>(44100, 1, QStringLiteral("USB 麦克风"));
        ASSERT_TRUE(fallback->isReady());
        ASSERT_TRUE(chosen->isReady());
        recorder = std::make_unique<AudioRecorder>(connection, CaptureEndpoint{.source = fallback->sourceName()});
        recorder->setOnPCMChunk(chunks.receiver());
        recorder->setOnNotice(notices.receiver());
        // Reads the member at the moment the recorder asks, which lets a test set `choice` after
        // SetUp() and before its start.
        recorder->setSourceChoice([this] { return choice; });
    }

    QString choice;
    SoundServerConnection connection;
    std::unique_ptr<TestSink> fallback;
    std::unique_ptr<TestSink> chosen;
    std::unique_ptr<AudioRecorder> recorder;
    ChunkLog chunks;
    NoticeLog notices;
};

TEST_F(MicrophoneChoice, RecordsTheChosenSourceAndNotTheDefault)
{
    choice = chosen->sourceName();
    ASSERT_FALSE(startAndWaitForAnswer(*recorder));
    ASSERT_TRUE(chosen->play(wavFile(tone(44100, 1, 900.0, 0.5, 0.4), 44100, 1)));
    ASSERT_TRUE(fallback->play(wavFile(tone(48000, 2, 300.0, 0.5, 0.4), 48000, 2)));
    std::this_thread::sleep_for(150ms);
    recorder->stop();
    const QByteArray pcm = recorder->takeLastRecordingPCM();

    // The tone fills only 0.4 s of a recording of roughly a second, and the whole of it is
    // measured, so the bound lies far below the 0.5 played.
    EXPECT_GT(toneFrom(pcm, 0, 900.0), 0.1);
    EXPECT_LT(toneFrom(pcm, 0, 300.0), 0.01) << "the default source is not what was recorded";
    EXPECT_TRUE(notices.notices().isEmpty());
}

TEST_F(MicrophoneChoice, AChoiceThatNeverExistedRecordsTheDefaultAndSaysSo)
{
    choice = QStringLiteral("alsa_input.voxmere-never-plugged-in");
    ASSERT_FALSE(startAndWaitForAnswer(*recorder));
    ASSERT_TRUE(fallback->play(wavFile(tone(48000, 2, 700.0, 0.5, 0.4), 48000, 2)));
    std::this_thread::sleep_for(150ms);
    recorder->stop();

    EXPECT_GT(toneFrom(recorder->takeLastRecordingPCM(), 0, 700.0), 0.1);
    EXPECT_EQ(notices.notices(), QStringList{fallbackNotice(choice)});
}

TEST_F(MicrophoneChoice, ChosenSourceUnpluggedMidRecordingGoesOnFromTheDefaultKeepingEverything)
{
    choice = chosen->sourceName();
    ASSERT_FALSE(startAndWaitForAnswer(*recorder));
    ASSERT_TRUE(chosen->play(wavFile(tone(44100, 1, 900.0, 0.5, 0.3), 44100, 1)));
    std::this_thread::sleep_for(100ms);
    // Marks where the chosen microphone's part certainly ends. Live chunks hold 6400 bytes each,
    // so the offset falls between two samples.
    const qsizetype beforeUnplug = chunks.byteCount();
    ASSERT_GE(beforeUnplug, 6400);

    ASSERT_TRUE(chosen->remove());
    // The default's tone may be played only after this notice; sound played before the change of
    // source would be missing from the recording.
    ASSERT_TRUE(notices.waitForCount(1, 3s));
    EXPECT_EQ(notices.notices(), QStringList{fallbackNotice(QStringLiteral("USB 麦克风"))});

    ASSERT_TRUE(fallback->play(wavFile(tone(48000, 2, 300.0, 0.5, 0.4), 48000, 2)));
    std::this_thread::sleep_for(150ms);
    // Playing and pausing take about 0.95 s in all, so more than 0.5 s shows that the duration
    // spans both microphones.
    EXPECT_GT(recorder->stop(), 0.5);
    const QByteArray pcm = recorder->takeLastRecordingPCM();

    EXPECT_EQ(pcm, chunks.joined()) << "every chunk sent live is in the recording";
    EXPECT_GT(toneFrom(pcm.left(beforeUnplug), 0, 900.0), 0.1) << "what came before the unplug is kept";
    EXPECT_GT(toneFrom(pcm, beforeUnplug, 300.0), 0.05) << "the default source took over";
    EXPECT_EQ(notices.notices().size(), 1);
}

// No microphone is left to take over: the default is gone too, or it is only the monitor of an
// output (what the server falls back to), which would record whatever is being played.
enum class NoMicrophoneLeft { defaultGone, defaultIsAMonitor };

struct NoMicrophoneCase {
    const char* name;
    NoMicrophoneLeft situation;
    friend std::ostream& operator<<(std::ostream& out, const NoMicrophoneCase& c) { return out << c.name; }
};

// Adds a parameter to the existing fixture, whose SetUp() still creates both sinks.
class MicrophoneChoiceWithoutFallback : public MicrophoneChoice,
                                        public testing::WithParamInterface<NoMicrophoneCase> {};

TEST_P(MicrophoneChoiceWithoutFallback, ARecordingEndsCleanlyWithWhatItHasAndAStartFails)
{
    const bool monitor = GetParam().situation == NoMicrophoneLeft::defaultIsAMonitor;
    // Replaces the recorder made in SetUp() because the endpoint differs by case. The new one
    // knows none of the callbacks, so all three are set again.
    recorder = std::make_unique<AudioRecorder>(
        connection, CaptureEndpoint{.source = monitor ? fallback->sinkName() + QStringLiteral(".monitor")
                                                      : fallback->sourceName()});
    recorder->setOnPCMChunk(chunks.receiver());
    recorder->setOnNotice(notices.receiver());
    recorder->setSourceChoice([this] { return choice; });

    choice = chosen->sourceName();
    ASSERT_FALSE(startAndWaitForAnswer(*recorder));
    ASSERT_TRUE(chunks.waitForBytes(6400, 3s));
    // The default is removed first, so that nothing is left to take over once the chosen source
    // goes. As a monitor it stays, to be played into below.
    if (!monitor) {
        ASSERT_TRUE(fallback->remove());
    }
    ASSERT_TRUE(chosen->remove());
    ASSERT_TRUE(notices.waitForCount(1, 3s));
    EXPECT_EQ(notices.notices(),
              QStringList{QStringLiteral("麦克风已断开，之后的声音没有录下；已录下的部分照常识别。")});
    const qsizetype captured = chunks.byteCount();
    // 0.3 s of sound would add 9600 bytes, more than the 6400 allowed below, so a recorder that
    // had moved to the monitor would be found out.
    if (monitor) {
        ASSERT_TRUE(fallback->play(wavFile(tone(48000, 2, 300.0, 0.5, 0.3), 48000, 2)));
    }

    // Still one recording: start() changes nothing until it is stopped.
    EXPECT_FALSE(startAndWaitForAnswer(*recorder));
    EXPECT_GT(recorder->stop(), 0.0);
    const QByteArray pcm = recorder->takeLastRecordingPCM();
    EXPECT_GE(pcm.size(), 6400);
    EXPECT_EQ(pcm, chunks.joined());
    EXPECT_LT(pcm.size() - captured, 6400) << "nothing but the last remainder came after the unplug";

    // The next press with the choice still missing: no microphone at all.
    EXPECT_EQ(startAndWaitForAnswer(*recorder), QStringLiteral("没有找到可用的麦克风。"));
    // The failed start is reported through its answer alone; the one notice is still that of the
    // unplugging.
    EXPECT_EQ(notices.notices().size(), 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, MicrophoneChoiceWithoutFallback,
                         testing::Values(NoMicrophoneCase{"DefaultGone", NoMicrophoneLeft::defaultGone},
                                         NoMicrophoneCase{"DefaultIsAMonitor", NoMicrophoneLeft::defaultIsAMonitor}),
                         [](const testing::TestParamInfo<NoMicrophoneCase>& param) {
                             return std::string(param.param.name);
                         });

} // namespace
