/*
 * Runs AudioRecorder against a live sound server and checks what comes out of it. Most cases
 * record from a private TestSink, some after playing a generated tone into it, and analyse the PCM
 * or compare it with the chunks a ChunkLog collected meanwhile. The usual order is to set the
 * chunk receiver, wait for the answer to start(), let audio arrive, call stop() and only then take
 * the recording. The remaining cases disturb that order or take the microphone away, and check the
 * returned duration, the buffer and the callbacks.
 */
#include "audio/AudioRecorder.h"

#include "SignalAnalysis.h"
#include "SoundServerFixtures.h"
#include "support/TestEnvironment.h"

#include <QTest>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <thread>

namespace {

using namespace SignalAnalysis;
using namespace std::chrono_literals;

// Compared word for word with the recorder's answer, so a change of wording there has to be
// repeated here.
const QString noInputDevice = QStringLiteral("没有找到可用的麦克风。");
constexpr double outputRate = 16000.0;
// Lets the server hand over the last played audio before the recording stops.
constexpr auto settle = 150ms;

// A set startError means that nothing was played or recorded, and the other two fields keep their
// zero and empty defaults.
struct Take {
    ErrorDescription startError;
    double duration = 0.0;
    QByteArray pcm;
};

// Starts, plays the signal into the sink in real time, stops and takes the recording.
Take recordWhilePlaying(AudioRecorder& recorder, const TestSink& sink, const std::vector<float>& signal)
{
    Take take;
    take.startError = startAndWaitForAnswer(recorder);
    if (take.startError) {
        return take;
    }
    // ASSERT_TRUE returns without a value and cannot be used in a function that returns a Take.
    // With EXPECT_TRUE a failed playback is reported and the recording is still stopped and taken.
    EXPECT_TRUE(sink.play(wavFile(signal, sink.rate(), sink.channels())));
    std::this_thread::sleep_for(settle);
    // stop() has to come before the take, because it hands over the last partial chunk, which
    // belongs to the recording as well.
    take.duration = recorder.stop();
    take.pcm = recorder.takeLastRecordingPCM();
    return take;
}

struct SourceFormat {
    const char* name;
    unsigned rate;
    unsigned channels;
    // GoogleTest prints parameters through this operator, so a failure shows the format's name
    // instead of its raw bytes.
    friend std::ostream& operator<<(std::ostream& out, const SourceFormat& format) { return out << format.name; }
};

class AudioRecorderSources : public testing::TestWithParam<SourceFormat> {
protected:
    void SetUp() override { VOXMERE_REQUIRE_DESKTOP(); }

    SoundServerConnection connection;
};

TEST_P(AudioRecorderSources, RecordsAPlayedToneAs16kMonoWithItsFrequencyAndLevel)
{
    const SourceFormat& format = GetParam();
    TestSink sink(format.rate, format.channels);
    ASSERT_TRUE(sink.isReady());
    // Only the source is named; the other endpoint fields keep their defaults.
    AudioRecorder recorder(connection, {.source = sink.sourceName()});

    const double toneSeconds = 0.6;
    const Take take = recordWhilePlaying(recorder, sink, tone(format.rate, format.channels, 1000.0, 0.5, toneSeconds));
    // The streamed message is evaluated only when the assertion fails, which is when startError
    // holds a text to dereference.
    ASSERT_FALSE(take.startError) << take.startError->toStdString();

    // A 16-bit sample takes two bytes, so an odd size would mean a sample cut in half.
    ASSERT_EQ(take.pcm.size() % 2, 0);
    const std::vector<double> samples = samplesFromPcm(take.pcm);
    // At 16 kHz the tone occupies as many samples as it lasted.
    const Span span = activeSpan(samples, 160, 0.5);
    // 0.6 s should give 9600 samples at 16 kHz. The tolerance of 0.03 s allows 480 samples either
    // way.
    EXPECT_NEAR(static_cast<double>(span.end - span.begin) / outputRate, toneSeconds, 0.03);
    // Counted in samples, not bytes. It guarantees that more than 3200 samples remain once 1600
    // are cut from each end, so the iterators below cannot cross.
    ASSERT_GT(span.end - span.begin, 6400u);
    // Dropping 0.1 s at both ends keeps the onset and the end of the tone out of the frequency and
    // level measurements.
    const std::vector<double> steady(samples.begin() + static_cast<std::ptrdiff_t>(span.begin + 1600),
                                     samples.begin() + static_cast<std::ptrdiff_t>(span.end - 1600));
    EXPECT_NEAR(dominantFrequency(steady, outputRate, 100.0, 7900.0, 10.0), 1000.0, 5.0);
    // One decibel either way accepts amplitudes from about 0.45 to 0.56 for the 0.5 that was
    // played.
    EXPECT_NEAR(decibels(toneAmplitude(steady, 1000.0, outputRate) / 0.5), 0.0, 1.0);
}

// The three formats need different conversions: 48 kHz stereo is mixed down and reduced by exactly
// 3, 44.1 kHz needs the uneven ratio 2.75625, and 16 kHz mono already has the output format.
INSTANTIATE_TEST_SUITE_P(Formats, AudioRecorderSources,
                         testing::Values(SourceFormat{"Stereo48k", 48000, 2}, SourceFormat{"Mono44k1", 44100, 1},
                                         SourceFormat{"Mono16k", 16000, 1}),
                         [](const testing::TestParamInfo<SourceFormat>& param) {
                             // The text becomes part of the test's name, so it must be unique
                             // within the suite and hold only letters and digits.
                             return std::string(param.param.name);
                         });

class AudioRecorderTest : public testing::Test {
protected:
    void SetUp() override { VOXMERE_REQUIRE_DESKTOP(); }

    SoundServerConnection connection;
};

// A recorder on a private 48 kHz stereo sink with every chunk it delivers logged.
class RecorderOnPrivateSink : public AudioRecorderTest {
protected:
    void SetUp() override
    {
        AudioRecorderTest::SetUp();
        // A skip in the base SetUp() returns from that function alone. Without this check the sink
        // would still be created for a test that has been skipped.
        if (IsSkipped()) {
            return;
        }
        sink = std::make_unique<TestSink>(48000, 2);
        ASSERT_TRUE(sink->isReady());
        recorder = std::make_unique<AudioRecorder>(connection, CaptureEndpoint{.source = sink->sourceName()});
        // Set before any start, so that the log begins with the first byte and can be compared
        // with the whole recording.
        recorder->setOnPCMChunk(log.receiver());
    }

    // Members are destroyed in reverse order: the recorder goes first, while the sink it records
    // from and the log its receiver writes to still exist.
    ChunkLog log;
    std::unique_ptr<TestSink> sink;
    std::unique_ptr<AudioRecorder> recorder;
};

// Sampled at 16 kHz without a filter, a 10 kHz tone would reappear at 16 - 10 = 6 kHz. The
// recording therefore has to be nearly silent, although a loud tone was played.
TEST_F(AudioRecorderTest, ToneAboveEightKilohertzIsRemovedNotFoldedIntoTheVoiceBand)
{
    TestSink sink(48000, 2);
    ASSERT_TRUE(sink.isReady());
    AudioRecorder recorder(connection, {.source = sink.sourceName()});

    const Take take = recordWhilePlaying(recorder, sink, tone(48000, 2, 10000.0, 0.5, 0.5));
    ASSERT_FALSE(take.startError) << take.startError->toStdString();
    const std::vector<double> samples = samplesFromPcm(take.pcm);
    // The tone alone lasts 0.5 s, or 8000 samples. A shorter recording could be quiet merely
    // because it missed the tone.
    ASSERT_GT(samples.size(), 8000u);
    // A sine of amplitude 0.5 has an RMS of 0.5 / sqrt(2), about 0.354. At -40 dB no more than a
    // hundredth of that, about 0.0035, may be left.
    EXPECT_LE(decibels(loudestWindowRms(samples, 800) / (0.5 / std::sqrt(2.0))), -40.0);
}

TEST_F(AudioRecorderTest, RecordsTheDefaultSourceOfTheSoundServer)
{
    // The desktop's default source hears what is played into its sink "vmic".
    AudioRecorder recorder(connection);
    ASSERT_FALSE(startAndWaitForAnswer(recorder));
    ASSERT_TRUE(playInto(QStringLiteral("vmic"), wavFile(tone(48000, 2, 700.0, 0.5, 0.4), 48000, 2)));
    std::this_thread::sleep_for(settle);
    recorder.stop();
    const std::vector<double> samples = samplesFromPcm(recorder.takeLastRecordingPCM());
    const Span span = activeSpan(samples, 160, 0.5);
    // The 0.4 s tone should fill about 6400 samples. Requiring more than half of them leaves over
    // 1600 after the trimming below.
    ASSERT_GT(span.end - span.begin, 3200u);
    const std::vector<double> steady(samples.begin() + static_cast<std::ptrdiff_t>(span.begin + 800),
                                     samples.begin() + static_cast<std::ptrdiff_t>(span.end - 800));
    EXPECT_GT(toneAmplitude(steady, 700.0, outputRate), 0.3);
}

TEST_F(RecorderOnPrivateSink, LiveChunksAndTheRemainderAreExactlyTheRecording)
{

    const Take take = recordWhilePlaying(*recorder, *sink, tone(48000, 2, 440.0, 0.3, 0.7));
    ASSERT_FALSE(take.startError) << take.startError->toStdString();

    const QList<ChunkLog::Entry> entries = log.entries();
    // 0.7 s of sound is 22 400 bytes, which is three full chunks of 6400 and 3200 bytes more.
    ASSERT_GE(entries.size(), 3);
    // Full chunks while recording, all from the capture thread; then at most one shorter
    // remainder, handed over inside stop() on the caller's thread.
    for (qsizetype i = 0; i + 1 < entries.size(); ++i) {
        EXPECT_EQ(entries[i].bytes.size(), 6400) << "chunk " << i;
    }
    EXPECT_FALSE(entries.front().onOwnerThread) << "live chunks come from the capture thread";
    const ChunkLog::Entry& last = entries.back();
    EXPECT_GT(last.bytes.size(), 0);
    EXPECT_LE(last.bytes.size(), 6400);
    // When the audio ends exactly on a chunk boundary, the last entry is an ordinary live chunk,
    // so the thread is checked only for a shorter one.
    if (last.bytes.size() < 6400) {
        EXPECT_TRUE(last.onOwnerThread) << "the remainder is delivered inside stop()";
    }
    EXPECT_EQ(log.joined(), take.pcm);
    EXPECT_TRUE(recorder->takeLastRecordingPCM().isEmpty()) << "the second take answers nothing";

    // The duration and the amount of audio tell the same story (32 000 bytes a second).
    const double seconds = static_cast<double>(take.pcm.size()) / 32000.0;
    EXPECT_GT(take.duration, 0.7);
    // The tolerance of 0.25 s corresponds to 8000 bytes, a little more than one chunk.
    EXPECT_NEAR(seconds, take.duration, 0.25);
}

TEST_F(AudioRecorderTest, StopWithoutStartReportsNothingAndCallsNothing)
{
    AudioRecorder recorder(connection);
    ChunkLog log;
    recorder.setOnPCMChunk(log.receiver());
    EXPECT_EQ(recorder.stop(), 0.0);
    EXPECT_TRUE(log.entries().isEmpty());
    EXPECT_TRUE(recorder.takeLastRecordingPCM().isEmpty());
}

TEST_F(RecorderOnPrivateSink, AStrayStopAfterARecordingKeepsItForTheTake)
{
    ASSERT_FALSE(startAndWaitForAnswer(*recorder));
    // Nothing is played here: an idle sink's source is expected to deliver audio too, and 6400
    // bytes are 0.2 s of it.
    ASSERT_TRUE(log.waitForBytes(6400, 3s));
    EXPECT_GT(recorder->stop(), 0.0);
    // Counted after the first stop(), which may itself deliver a remainder; only calls made by the
    // second one would raise the number.
    const qsizetype calls = log.entries().size();

    EXPECT_EQ(recorder->stop(), 0.0);
    EXPECT_EQ(log.entries().size(), calls);
    EXPECT_EQ(recorder->takeLastRecordingPCM(), log.joined());
}

TEST_F(RecorderOnPrivateSink, StartWhileRecordingChangesNothing)
{
    ASSERT_FALSE(startAndWaitForAnswer(*recorder));
    ASSERT_TRUE(log.waitForBytes(6400, 3s));

    EXPECT_FALSE(startAndWaitForAnswer(*recorder));
    // The count runs from the first start(), so this waits for 0.6 s of audio in total, not for
    // three further chunks.
    ASSERT_TRUE(log.waitForBytes(3 * 6400, 3s)) << "capture goes on after the second start()";
    recorder->stop();
    const QByteArray pcm = recorder->takeLastRecordingPCM();
    EXPECT_EQ(pcm, log.joined()) << "bytes from before the second start() are kept";
}

TEST_F(AudioRecorderTest, NextStartDiscardsARecordingThatWasNotTaken)
{
    TestSink sink(48000, 2);
    ASSERT_TRUE(sink.isReady());
    AudioRecorder recorder(connection, {.source = sink.sourceName()});
    ChunkLog first;
    recorder.setOnPCMChunk(first.receiver());
    ASSERT_FALSE(startAndWaitForAnswer(recorder));
    ASSERT_TRUE(first.waitForBytes(6400, 3s));
    recorder.stop();

    // A log of its own for the second recording makes the final comparison fail if any bytes of
    // the first are still in the buffer.
    ChunkLog second;
    recorder.setOnPCMChunk(second.receiver());
    ASSERT_FALSE(startAndWaitForAnswer(recorder));
    ASSERT_TRUE(second.waitForBytes(6400, 3s));
    recorder.stop();

    const QByteArray pcm = recorder.takeLastRecordingPCM();
    EXPECT_FALSE(pcm.isEmpty());
    EXPECT_EQ(pcm, second.joined());
}

TEST_F(AudioRecorderTest, ARecorderDestroyedWhileRecordingCallsNobodyAfterwards)
{
    TestSink sink(48000, 2);
    ASSERT_TRUE(sink.isReady());
    // Declared outside the block so that it outlives the recorder and could still register a late
    // call.
    ChunkLog log;
    {
        AudioRecorder recorder(connection, {.source = sink.sourceName()});
        recorder.setOnPCMChunk(log.receiver());
        ASSERT_FALSE(startAndWaitForAnswer(recorder));
        ASSERT_TRUE(log.waitForBytes(6400, 3s));
    }
    const qsizetype afterDestruction = log.entries().size();
    // Longer than one chunk of audio: a capture thread still running would have delivered again.
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(log.entries().size(), afterDestruction);
}

// Every way of having no microphone answers the same message and leaves nothing behind.
enum class Absence { deadServer, sourcelessServer, unknownSource, hungServer };

struct AbsenceCase {
    const char* name;
    Absence absence;
    friend std::ostream& operator<<(std::ostream& out, const AbsenceCase& c) { return out << c.name; }
};

class AudioRecorderWithoutMicrophone : public testing::TestWithParam<AbsenceCase> {
protected:
    void SetUp() override { VOXMERE_REQUIRE_DESKTOP(); }
};

TEST_P(AudioRecorderWithoutMicrophone, StartFailsWithNoInputDevice)
{
    QString server;
    CaptureEndpoint endpoint;
    // These helpers are declared ahead of the switch because the chosen one has to stay alive
    // until the recorder and the connection, declared later, are gone.
    std::unique_ptr<SourcelessSoundServer> sourceless;
    std::unique_ptr<SilentSocket> silent;
    QTemporaryDir dir;
    switch (GetParam().absence) {
    case Absence::deadServer:
        server = QStringLiteral("unix:") + dir.filePath(QStringLiteral("no-server-here"));
        break;
    case Absence::sourcelessServer:
        sourceless = std::make_unique<SourcelessSoundServer>();
        ASSERT_TRUE(sourceless->isReady());
        server = sourceless->address();
        break;
    case Absence::unknownSource:
        endpoint.source = QStringLiteral("voxmere_no_such_source");
        break;
    case Absence::hungServer:
        silent = std::make_unique<SilentSocket>();
        ASSERT_TRUE(silent->isReady());
        server = silent->address();
        // A short deadline lets the recorder give up on the unanswering server long before the 10
        // s limit of the wait below.
        endpoint.timeout = 200ms;
        break;
    }
    SoundServerConnection connection(server);
    AudioRecorder recorder(connection, endpoint);
    ChunkLog log;
    recorder.setOnPCMChunk(log.receiver());

    std::optional<ErrorDescription> answer;
    recorder.start([&answer](const ErrorDescription& error) { answer = error; });
    EXPECT_FALSE(answer.has_value()) << "the answer is an event, never given inside start()";
    // qWaitFor() processes events while it waits. A plain sleep would block the event loop through
    // which the answer arrives.
    ASSERT_TRUE(QTest::qWaitFor([&answer] { return answer.has_value(); }, 10000));
    EXPECT_EQ(*answer, noInputDevice);
    EXPECT_EQ(recorder.stop(), 0.0);
    EXPECT_TRUE(recorder.takeLastRecordingPCM().isEmpty());
    EXPECT_TRUE(log.entries().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Cases, AudioRecorderWithoutMicrophone,
                         testing::Values(AbsenceCase{"DeadServer", Absence::deadServer},
                                         AbsenceCase{"SourcelessServer", Absence::sourcelessServer},
                                         AbsenceCase{"UnknownSource", Absence::unknownSource},
                                         AbsenceCase{"HungServer", Absence::hungServer}),
                         [](const testing::TestParamInfo<AbsenceCase>& param) {
                             return std::string(param.param.name);
                         });

// A release before the sound server has answered: the start ends there and its answer never
// comes, whether the server was still being asked or the stream had just opened; nothing is
// delivered afterwards, and the next start records as usual.
TEST(AudioRecorderStoppedBeforeTheAnswer, EndsTheStartWithoutAnAnswerOrLaterAudio)
{
    VOXMERE_REQUIRE_DESKTOP();
    SilentSocket hung;
    ASSERT_TRUE(hung.isReady());
    TestSink sink(48000, 2);
    ASSERT_TRUE(sink.isReady());
    SoundServerConnection hungConnection(hung.address());
    SoundServerConnection connection;
    AudioRecorder waiting(hungConnection, {.source = {}, .timeout = 200ms});
    AudioRecorder opening(connection, {.source = sink.sourceName()});
    // Both recorders go through the same steps: one is stopped while its server stays mute, the
    // other while a working server is opening the stream.
    for (AudioRecorder* recorder : {&waiting, &opening}) {
        ChunkLog log;
        recorder->setOnPCMChunk(log.receiver());
        int answers = 0;
        recorder->start([&answers](const ErrorDescription&) { ++answers; });
        recorder->stop();
        // Taken after stop(), so anything delivered up to its return is allowed and only later
        // chunks count as an error.
        const qsizetype delivered = log.entries().size();
        QTest::qWait(600); // three of the hung server's step deadlines
        EXPECT_EQ(answers, 0);
        EXPECT_EQ(log.entries().size(), delivered);
    }
    ChunkLog log;
    // The receiver set in the loop points to a log that ended with its iteration, so a new one is
    // needed before this recorder starts again.
    opening.setOnPCMChunk(log.receiver());
    ASSERT_EQ(startAndWaitForAnswer(opening), std::nullopt);
    EXPECT_TRUE(log.waitForBytes(6400, 3s));
    EXPECT_GT(opening.stop(), 0.0);
    EXPECT_EQ(opening.takeLastRecordingPCM(), log.joined());
}

TEST_F(AudioRecorderTest, MicrophoneRemovedWhileRecordingKeepsWhatWasCaptured)
{
    TestSink sink(48000, 2);
    ASSERT_TRUE(sink.isReady());
    AudioRecorder recorder(connection, {.source = sink.sourceName()});
    ChunkLog log;
    recorder.setOnPCMChunk(log.receiver());
    ASSERT_FALSE(startAndWaitForAnswer(recorder));
    ASSERT_TRUE(log.waitForBytes(6400, 3s));

    ASSERT_TRUE(sink.remove());
    // Gives the recorder time to meet the loss of its source while it is still recording, before
    // stop() is called.
    std::this_thread::sleep_for(100ms);
    EXPECT_GT(recorder.stop(), 0.0);
    const QByteArray pcm = recorder.takeLastRecordingPCM();
    EXPECT_GE(pcm.size(), 6400);
    EXPECT_EQ(pcm, log.joined());
    // This recorder has no source choice set, and the one source it was given is gone, so the next
    // start has nothing to open.
    EXPECT_EQ(startAndWaitForAnswer(recorder), noInputDevice);
}

} // namespace
