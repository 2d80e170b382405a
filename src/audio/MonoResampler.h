#pragma once

#include <QByteArray>
#include <cstddef>
#include <memory>

struct soxr;

// Turns interleaved float samples of any rate and channel count into 16 kHz mono signed 16-bit
// little-endian PCM with a high-quality resampler. One instance serves one recording.
class MonoResampler {
public:
    static constexpr double targetRate = 16000.0;

    // Answers nullptr when no resampler exists for these parameters.
    static std::unique_ptr<MonoResampler> create(double inputRate, unsigned channels);
    ~MonoResampler();
    MonoResampler(const MonoResampler&) = delete;
    MonoResampler& operator=(const MonoResampler&) = delete;

    // Converts frames of interleaved samples; the answer may be shorter than the input implies,
    // because the filter holds a short tail until more input or flush().
    QByteArray convert(const float* interleaved, std::size_t frames);
    // Hands out what the filter still holds; the resampler takes no input afterwards.
    QByteArray flush();

private:
    MonoResampler(soxr* resampler, double inputRate, unsigned channels);
    QByteArray process(const float* mono, std::size_t frames);

    soxr* m_resampler;
    double m_inputRate;
    unsigned m_channels;
    bool m_flushed = false;
};
