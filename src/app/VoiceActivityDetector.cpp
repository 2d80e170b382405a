/*
 * Reassembles PCM bytes into samples and fixed-size frames, and judges frame by frame whether
 * speech is going on. A frame is voice when it reaches a minimum level and stands clear of the
 * quietest recent frame. Enough voiced frames in a row begin speech, and a long enough stretch
 * without voice ends it. Pieces must be fed in order, since a partial frame and an odd byte carry
 * over between calls.
 */
#include "app/VoiceActivityDetector.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double quietestDbfs = -100.0;

double levelDbfs(const qint16* samples, int count)
{
    double sum = 0;
    for (int i = 0; i < count; ++i) {
        const double s = samples[i] / 32768.0;
        sum += s * s;
    }
    const double rms = std::sqrt(sum / count);
    // Digital silence has no finite logarithm, so it gets the lowest level. A constant sample of
    // 16384 is 0.5 of full scale, about -6 dB.
    return rms <= 0 ? quietestDbfs : std::max(quietestDbfs, 20.0 * std::log10(rms));
}

} // namespace

void VoiceActivityDetector::reset()
{
    *this = VoiceActivityDetector(m_parameters);
}

void VoiceActivityDetector::feed(const QByteArray& pcm)
{
    qsizetype i = 0;
    const auto byte = [&pcm](qsizetype at) { return static_cast<unsigned char>(pcm[at]); };
    // The last piece ended in mid-sample: its held byte is the low half, and the first byte here
    // the high half.
    if (m_hasOddByte && !pcm.isEmpty()) {
        m_partial[m_partialCount++] =
            static_cast<qint16>(static_cast<unsigned char>(m_oddByte) | (unsigned(byte(0)) << 8));
        m_hasOddByte = false;
        i = 1;
        if (m_partialCount == frameSamples) {
            frame(m_partial.data());
            m_partialCount = 0;
        }
    }
    for (; i + 1 < pcm.size(); i += 2) {
        m_partial[m_partialCount++] = static_cast<qint16>(byte(i) | (unsigned(byte(i + 1)) << 8));
        if (m_partialCount == frameSamples) {
            frame(m_partial.data());
            m_partialCount = 0;
        }
    }
    if (i < pcm.size()) {
        m_oddByte = pcm[i];
        m_hasOddByte = true;
    }
}

void VoiceActivityDetector::frame(const qint16* samples)
{
    const double level = levelDbfs(samples, frameSamples);
    m_lastLevelDb = level;
    m_samples += frameSamples;

    // The floor is the quietest frame of the window, this one included: speech always has quieter
    // moments between syllables, a steady noise has nothing else.
    const int window = std::clamp(m_parameters.floorWindowFrames, 1, int(m_levels.size()));
    // The ring fills from the front, so until it is full only the first m_levelCount entries hold
    // levels.
    m_levels[m_levelNext] = level;
    m_levelNext = (m_levelNext + 1) % window;
    m_levelCount = std::min(m_levelCount + 1, window);
    m_floorDb = *std::min_element(m_levels.begin(), m_levels.begin() + m_levelCount);

    const bool voice = level >= m_floorDb + m_parameters.marginDb && level >= m_parameters.minimumLevelDbfs;
    m_voiceRun = voice ? m_voiceRun + 1 : 0;
    // Starting takes onsetFrames voiced frames in a row; once in speech, a single one keeps it
    // going.
    if (voice && (m_inSpeech || m_voiceRun >= m_parameters.onsetFrames)) {
        m_inSpeech = true;
        m_speechHeard = true;
        m_sinceVoice = 0;
        m_speechEndedAt = m_samples;
        return;
    }
    // With a hangover of 3 frames, the fourth quiet one ends speech. m_speechEndedAt stays at the
    // last voiced frame, so silenceSeconds() then starts at four frames, not zero.
    if (m_inSpeech && ++m_sinceVoice > m_parameters.hangoverFrames) {
        m_inSpeech = false;
    }
}

double VoiceActivityDetector::silenceSeconds() const
{
    if (!m_speechHeard || m_inSpeech) {
        return 0.0;
    }
    return double(m_samples - m_speechEndedAt) / sampleRate;
}
