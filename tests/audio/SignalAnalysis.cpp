#include "SignalAnalysis.h"

#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace SignalAnalysis {

std::vector<double> samplesFromPcm(const QByteArray& pcm)
{
    std::vector<double> samples(static_cast<std::size_t>(pcm.size() / 2));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = qFromLittleEndian<qint16>(pcm.constData() + 2 * i) / 32768.0;
    }
    return samples;
}

double rms(const std::vector<double>& samples, std::size_t begin, std::size_t end)
{
    end = std::min(end, samples.size());
    if (begin >= end) {
        return 0.0;
    }
    double sum = 0.0;
    for (std::size_t i = begin; i < end; ++i) {
        sum += samples[i] * samples[i];
    }
    return std::sqrt(sum / static_cast<double>(end - begin));
}

double toneAmplitude(const std::vector<double>& samples, double frequency, double rate)
{
    if (samples.empty()) {
        return 0.0;
    }
    const double coefficient = 2.0 * std::cos(2.0 * std::numbers::pi * frequency / rate);
    double previous = 0.0;
    double beforePrevious = 0.0;
    for (const double sample : samples) {
        const double current = sample + coefficient * previous - beforePrevious;
        beforePrevious = previous;
        previous = current;
    }
    const double power =
        previous * previous + beforePrevious * beforePrevious - coefficient * previous * beforePrevious;
    return 2.0 * std::sqrt(std::max(power, 0.0)) / static_cast<double>(samples.size());
}

double dominantFrequency(const std::vector<double>& samples, double rate, double low, double high, double step)
{
    double best = low;
    double bestAmplitude = -1.0;
    for (double frequency = low; frequency <= high; frequency += step) {
        const double amplitude = toneAmplitude(samples, frequency, rate);
        if (amplitude > bestAmplitude) {
            bestAmplitude = amplitude;
            best = frequency;
        }
    }
    return best;
}

double decibels(double ratio)
{
    return 20.0 * std::log10(ratio);
}

Span activeSpan(const std::vector<double>& samples, std::size_t window, double fraction)
{
    const double loudest = loudestWindowRms(samples, window);
    Span span;
    bool found = false;
    for (std::size_t begin = 0; begin + window <= samples.size(); begin += window) {
        if (loudest > 0.0 && rms(samples, begin, begin + window) >= fraction * loudest) {
            if (!found) {
                span.begin = begin;
                found = true;
            }
            span.end = begin + window;
        }
    }
    return span;
}

double loudestWindowRms(const std::vector<double>& samples, std::size_t window)
{
    double loudest = 0.0;
    for (std::size_t begin = 0; begin + window <= samples.size(); begin += window / 2) {
        loudest = std::max(loudest, rms(samples, begin, begin + window));
    }
    return loudest;
}

std::vector<float> tone(double rate, unsigned channels, double frequency, double amplitude, double seconds)
{
    const auto frames = static_cast<std::size_t>(std::lround(rate * seconds));
    // Raised-cosine edges: a hard onset is a click whose spectrum reaches every band.
    const auto rampFrames = std::min(static_cast<std::size_t>(rate * 0.01), frames / 2);
    std::vector<float> interleaved(frames * channels);
    for (std::size_t frame = 0; frame < frames; ++frame) {
        double gain = 1.0;
        const std::size_t edge = std::min(frame, frames - 1 - frame);
        if (edge < rampFrames) {
            gain = 0.5 - 0.5 * std::cos(std::numbers::pi * static_cast<double>(edge) / static_cast<double>(rampFrames));
        }
        const auto value = static_cast<float>(
            gain * amplitude * std::sin(2.0 * std::numbers::pi * frequency * static_cast<double>(frame) / rate));
        std::fill_n(interleaved.begin() + static_cast<std::ptrdiff_t>(frame * channels), channels, value);
    }
    return interleaved;
}

QByteArray wavFile(const std::vector<float>& interleaved, unsigned rate, unsigned channels)
{
    const auto dataBytes = static_cast<quint32>(interleaved.size() * 2);
    QByteArray file;
    const auto put32 = [&file](quint32 value) {
        char bytes[4];
        qToLittleEndian(value, bytes);
        file.append(bytes, 4);
    };
    const auto put16 = [&file](quint16 value) {
        char bytes[2];
        qToLittleEndian(value, bytes);
        file.append(bytes, 2);
    };
    file.append("RIFF");
    put32(36 + dataBytes);
    file.append("WAVEfmt ");
    put32(16);
    put16(1);
    put16(static_cast<quint16>(channels));
    put32(rate);
    put32(rate * channels * 2);
    put16(static_cast<quint16>(channels * 2));
    put16(16);
    file.append("data");
    put32(dataBytes);
    for (const float sample : interleaved) {
        const auto value = static_cast<qint16>(std::lround(std::clamp(sample, -1.0f, 1.0f) * 32767.0f));
        put16(static_cast<quint16>(value));
    }
    return file;
}

} // namespace SignalAnalysis
