#include "audio/MonoResampler.h"

#include "SignalAnalysis.h"

#include <cmath>
#include <gtest/gtest.h>
#include <ostream>

namespace {

using namespace SignalAnalysis;

// Feeds the signal in capture-sized pieces, as the sound server hands it over, then flushes.
QByteArray resample(MonoResampler& resampler, const std::vector<float>& interleaved, unsigned channels,
                    std::size_t framesPerPiece)
{
    QByteArray out;
    const std::size_t frames = interleaved.size() / channels;
    for (std::size_t frame = 0; frame < frames; frame += framesPerPiece) {
        const std::size_t count = std::min(framesPerPiece, frames - frame);
        out.append(resampler.convert(interleaved.data() + frame * channels, count));
    }
    out.append(resampler.flush());
    return out;
}

struct SourceFormat {
    const char* name;
    double rate;
    unsigned channels;
    friend std::ostream& operator<<(std::ostream& out, const SourceFormat& format) { return out << format.name; }
};

class MonoResamplerFormats : public testing::TestWithParam<SourceFormat> {};

TEST_P(MonoResamplerFormats, KeepsLengthFrequencyAndLevelOfAToneInTheVoiceBand)
{
    const SourceFormat& format = GetParam();
    auto resampler = MonoResampler::create(format.rate, format.channels);
    ASSERT_NE(resampler, nullptr);
    const double seconds = 1.0;
    const QByteArray pcm =
        resample(*resampler, tone(format.rate, format.channels, 1000.0, 0.5, seconds), format.channels, 441);

    // Nothing held back: the flushed tail makes the output exactly as long as the input.
    EXPECT_NEAR(static_cast<double>(pcm.size()) / 2.0, seconds * MonoResampler::targetRate, 2.0);
    const std::vector<double> samples = samplesFromPcm(pcm);
    const std::vector<double> middle(samples.begin() + 4000, samples.end() - 4000);
    EXPECT_NEAR(dominantFrequency(middle, 16000.0, 100.0, 7900.0, 10.0), 1000.0, 5.0);
    EXPECT_NEAR(decibels(toneAmplitude(middle, 1000.0, 16000.0) / 0.5), 0.0, 1.0);
}

INSTANTIATE_TEST_SUITE_P(Sources, MonoResamplerFormats,
                         testing::Values(SourceFormat{"Stereo48k", 48000.0, 2}, SourceFormat{"Mono44k1", 44100.0, 1},
                                         SourceFormat{"Mono16k", 16000.0, 1}, SourceFormat{"Quad96k", 96000.0, 4}),
                         [](const testing::TestParamInfo<SourceFormat>& param) {
                             return std::string(param.param.name);
                         });

TEST(MonoResampler, RemovesToneAboveTheNewNyquistFrequencyInsteadOfFoldingItDown)
{
    auto resampler = MonoResampler::create(48000.0, 1);
    ASSERT_NE(resampler, nullptr);
    // 10 kHz would fold onto 6 kHz without the anti-alias filter.
    const std::vector<double> samples =
        samplesFromPcm(resample(*resampler, tone(48000.0, 1, 10000.0, 0.5, 1.0), 1, 480));
    EXPECT_LE(decibels(loudestWindowRms(samples, 800) / (0.5 / std::sqrt(2.0))), -40.0);
}

TEST(MonoResampler, TheEndOfASignalSurvivesTheFlush)
{
    auto resampler = MonoResampler::create(48000.0, 1);
    ASSERT_NE(resampler, nullptr);
    // Silence, then a short click-free burst in the last 30 ms: it must reach the output.
    std::vector<float> signal(48000 - 1440, 0.0f);
    const std::vector<float> burst = tone(48000.0, 1, 1000.0, 0.5, 0.03);
    signal.insert(signal.end(), burst.begin(), burst.end());
    const std::vector<double> samples = samplesFromPcm(resample(*resampler, signal, 1, 480));
    ASSERT_GE(samples.size(), 16000u - 2);
    const std::vector<double> tail(samples.end() - 400, samples.end() - 80);
    EXPECT_GT(rms(tail), 0.25);
}

TEST(MonoResampler, RefusesFormatsWithoutSamples)
{
    EXPECT_EQ(MonoResampler::create(0.0, 1), nullptr);
    EXPECT_EQ(MonoResampler::create(48000.0, 0), nullptr);
    EXPECT_EQ(MonoResampler::create(std::nan(""), 2), nullptr);
}

} // namespace
