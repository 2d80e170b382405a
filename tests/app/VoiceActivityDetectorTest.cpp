#include "app/VoiceActivityDetector.h"

#include "TestAudio.h"

#include <QByteArray>
#include <QList>
#include <functional>
#include <gtest/gtest.h>

namespace {

using namespace TestAudio;

// Speech from espeak-ng, made once for the suite: about two seconds of "one two three four five six".
const QByteArray& spoken()
{
    static const QByteArray pcm = [] {
        QString error;
        QByteArray made = speech(QStringLiteral("one two three four five six"), &error);
        EXPECT_FALSE(made.isEmpty()) << error.toStdString();
        return made;
    }();
    return pcm;
}

struct Heard {
    bool speech = false;
    double finalSilence = 0;
    double longestSilence = 0; // the longest silence seen at any point while feeding
};

// Fed in the recorder's 200 ms chunks, as the pipeline feeds it.
Heard listen(const QByteArray& pcm)
{
    VoiceActivityDetector detector;
    Heard heard;
    constexpr qsizetype chunk = 6400;
    for (qsizetype at = 0; at < pcm.size(); at += chunk) {
        detector.feed(pcm.mid(at, chunk));
        heard.longestSilence = std::max(heard.longestSilence, detector.silenceSeconds());
    }
    heard.speech = detector.speechHeard();
    heard.finalSilence = detector.silenceSeconds();
    return heard;
}

struct DetectorRow {
    const char* name;
    std::function<QByteArray()> audio;
    bool speech;
    // The silence at the end, when speech was heard: expected ± tolerance.
    double finalSilence;
    double tolerance;
    // The longest silence anywhere must stay below this (pauses between phrases); 0: not checked.
    double longestBelow;
};

class DetectorTable : public ::testing::TestWithParam<DetectorRow> {};

TEST_P(DetectorTable, HearsSpeechAndMeasuresTheSilenceAfterIt)
{
    const DetectorRow& row = GetParam();
    const QByteArray pcm = row.audio();
    ASSERT_FALSE(pcm.isEmpty());
    const Heard heard = listen(pcm);
    EXPECT_EQ(heard.speech, row.speech);
    if (row.speech) {
        EXPECT_NEAR(heard.finalSilence, row.finalSilence, row.tolerance);
    } else {
        EXPECT_EQ(heard.finalSilence, 0.0);
    }
    if (row.longestBelow > 0) {
        EXPECT_LT(heard.longestSilence, row.longestBelow);
    }
}

QByteArray concat(std::initializer_list<QByteArray> parts)
{
    QByteArray out;
    for (const QByteArray& part : parts) {
        out += part;
    }
    return out;
}

// espeak-ng ends its output with a short quiet tail, which counts as silence already.
constexpr double tail = 0.35;

INSTANTIATE_TEST_SUITE_P(
    GeneratedAudio, DetectorTable,
    ::testing::Values(DetectorRow{"DigitalSilence", [] { return silence(8); }, false, 0, 0, 0},
                      DetectorRow{"QuietRoomNoise", [] { return noise(12, -60); }, false, 0, 0, 0},
                      DetectorRow{"OfficeNoise", [] { return noise(12, -45); }, false, 0, 0, 0},
                      DetectorRow{"LoudSteadyNoise", [] { return noise(12, -30); }, false, 0, 0, 0},
                      // A click on the desk: loud, but one frame long.
                      DetectorRow{"ClickInQuietRoom",
                                  [] {
                                      return mix(noise(6, -60), concat({silence(2), tone(0.02, -10), silence(3.98)}));
                                  },
                                  false, 0, 0, 0},
                      DetectorRow{"SpeechThenDigitalSilence",
                                  [] {
                                      return concat({silence(0.5), spoken(), silence(3)});
                                  },
                                  true, 3.0, tail, 0},
                      DetectorRow{"SpeechInAQuietRoom",
                                  [] {
                                      const QByteArray speechPart = concat({silence(1), spoken(), silence(4)});
                                      return mix(speechPart, noise(seconds(speechPart), -60, 7));
                                  },
                                  true, 4.0, tail, 0},
                      DetectorRow{"SpeechOverOfficeNoise",
                                  [] {
                                      const QByteArray speechPart = concat({silence(1), spoken(), silence(3)});
                                      return mix(speechPart, noise(seconds(speechPart), -45, 9));
                                  },
                                  true, 3.0, tail, 0},
                      // Pauses of a second between phrases are not the end of the speech.
                      DetectorRow{"SpeechWithShortPauses",
                                  [] {
                                      const QByteArray speechPart =
                                          concat({silence(0.5), spoken(), silence(1), spoken(), silence(1), spoken(),
                                                  silence(0.5)});
                                      return mix(speechPart, noise(seconds(speechPart), -60, 3));
                                  },
                                  true, 0.5, tail, 1.0 + tail},
                      // Speech starting at the very first frame: the floor learns the room in the next pause.
                      DetectorRow{"SpeechFromTheFirstFrame",
                                  [] {
                                      return concat({spoken(), silence(1), spoken(), silence(2)});
                                  },
                                  true, 2.0, tail, 0}),
    [](const ::testing::TestParamInfo<DetectorRow>& row) { return std::string(row.param.name); });

TEST(VoiceActivityDetector, BytesSplitAnywhereAreHeardAsTheWholeStream)
{
    // The recorder's chunks may end in the middle of a sample or a frame.
    const QByteArray pcm = concat({silence(0.5), spoken(), silence(2.5)});
    VoiceActivityDetector whole;
    whole.feed(pcm);
    VoiceActivityDetector pieces;
    for (qsizetype at = 0; at < pcm.size(); at += 333) {
        pieces.feed(pcm.mid(at, 333));
    }
    EXPECT_TRUE(whole.speechHeard());
    EXPECT_EQ(pieces.speechHeard(), whole.speechHeard());
    EXPECT_EQ(pieces.silenceSeconds(), whole.silenceSeconds());
    EXPECT_EQ(pieces.audioSeconds(), whole.audioSeconds());
}

TEST(VoiceActivityDetector, ResetForgetsTheSpeech)
{
    VoiceActivityDetector detector;
    detector.feed(concat({spoken(), silence(1)}));
    ASSERT_TRUE(detector.speechHeard());
    detector.reset();
    EXPECT_FALSE(detector.speechHeard());
    EXPECT_EQ(detector.silenceSeconds(), 0.0);
    EXPECT_EQ(detector.audioSeconds(), 0.0);
}

} // namespace
