#pragma once

#include <QByteArray>
#include <vector>

// Measurements on captured PCM and generators of test signals.
namespace SignalAnalysis {

// 16-bit little-endian samples scaled to [-1, 1).
std::vector<double> samplesFromPcm(const QByteArray& pcm);
double rms(const std::vector<double>& samples, std::size_t begin = 0, std::size_t end = SIZE_MAX);
// The amplitude of the sine at this frequency in the samples (a single DFT bin, Goertzel).
double toneAmplitude(const std::vector<double>& samples, double frequency, double rate);
// The frequency in [low, high] whose sine is strongest, scanned in steps of `step` Hz.
double dominantFrequency(const std::vector<double>& samples, double rate, double low, double high, double step);
double decibels(double ratio);

// The sample range of the loudest stretch: windows of `window` samples whose level is at least
// `fraction` of the loudest window's, from the first such window to the last.
struct Span {
    std::size_t begin = 0;
    std::size_t end = 0;
};
Span activeSpan(const std::vector<double>& samples, std::size_t window, double fraction);
double loudestWindowRms(const std::vector<double>& samples, std::size_t window);

// Interleaved float frames of a sine on every channel, faded in and out over 10 ms.
std::vector<float> tone(double rate, unsigned channels, double frequency, double amplitude, double seconds);
// A 16-bit PCM WAV file of interleaved float samples.
QByteArray wavFile(const std::vector<float>& interleaved, unsigned rate, unsigned channels);

} // namespace SignalAnalysis
