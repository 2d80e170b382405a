#include "audio/MonoResampler.h"

#include <QtEndian>
#include <cmath>
#include <soxr.h>
#include <vector>

namespace {

// Room for what one call may produce beyond the rate ratio (filter tail, rounding).
constexpr std::size_t outputSlack = 64;

} // namespace

std::unique_ptr<MonoResampler> MonoResampler::create(double inputRate, unsigned channels)
{
    if (!(inputRate > 0.0) || !std::isfinite(inputRate) || channels == 0) {
        return nullptr;
    }
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_INT16_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    soxr_error_t error = nullptr;
    soxr_t resampler = soxr_create(inputRate, targetRate, 1, &error, &io, &quality, nullptr);
    if (error != nullptr || resampler == nullptr) {
        if (resampler != nullptr) {
            soxr_delete(resampler);
        }
        return nullptr;
    }
    return std::unique_ptr<MonoResampler>(new MonoResampler(resampler, inputRate, channels));
}

MonoResampler::MonoResampler(soxr* resampler, double inputRate, unsigned channels)
    : m_resampler(resampler)
    , m_inputRate(inputRate)
    , m_channels(channels)
{
}

MonoResampler::~MonoResampler()
{
    soxr_delete(m_resampler);
}

QByteArray MonoResampler::convert(const float* interleaved, std::size_t frames)
{
    if (m_flushed || interleaved == nullptr || frames == 0) {
        return {};
    }
    if (m_channels == 1) {
        return process(interleaved, frames);
    }
    // A microphone's channels carry the same voice; their mean keeps its level.
    std::vector<float> mono(frames);
    const float scale = 1.0f / static_cast<float>(m_channels);
    for (std::size_t frame = 0; frame < frames; ++frame) {
        const float* sample = interleaved + frame * m_channels;
        float sum = 0.0f;
        for (unsigned channel = 0; channel < m_channels; ++channel) {
            sum += sample[channel];
        }
        mono[frame] = sum * scale;
    }
    return process(mono.data(), frames);
}

QByteArray MonoResampler::flush()
{
    if (m_flushed) {
        return {};
    }
    m_flushed = true;
    return process(nullptr, 0);
}

QByteArray MonoResampler::process(const float* mono, std::size_t frames)
{
    const auto capacity =
        static_cast<std::size_t>(std::ceil(static_cast<double>(frames) * targetRate / m_inputRate)) + outputSlack;
    std::vector<qint16> output(capacity);
    QByteArray bytes;
    std::size_t consumed = 0;
    // A null input asks the resampler for its held tail; it answers in as many calls as needed.
    for (;;) {
        std::size_t inputDone = 0;
        std::size_t outputDone = 0;
        const float* input = mono != nullptr ? mono + consumed : nullptr;
        const soxr_error_t error =
            soxr_process(m_resampler, input, frames - consumed, &inputDone, output.data(), output.size(), &outputDone);
        if (error != nullptr) {
            return bytes;
        }
        consumed += inputDone;
        if (outputDone > 0) {
            for (std::size_t i = 0; i < outputDone; ++i) {
                output[i] = qToLittleEndian(output[i]);
            }
            bytes.append(reinterpret_cast<const char*>(output.data()),
                         static_cast<qsizetype>(outputDone * sizeof(qint16)));
        }
        const bool inputLeft = mono != nullptr && consumed < frames;
        if (!inputLeft && outputDone < output.size()) {
            return bytes;
        }
        if (inputDone == 0 && outputDone == 0) {
            return bytes;
        }
    }
}
