#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <array>

// Tells speech from silence in 16 kHz mono s16le PCM by energy: each 20 ms frame's level is
// compared with a noise floor that follows the quietest frames of the last two seconds, so a
// steady hum, a fan or a quiet room becomes the floor rather than speech. A frame counts as voice
// when it is well above that floor and above an absolute minimum; speech begins after a few such
// frames in a row (a click or a tap on the desk is not speech) and lasts a hangover beyond the last
// one (the gaps between words are not silence). Pure: fed bytes, answers from what it was fed, on
// the audio's own time, whatever thread feeds it.
class VoiceActivityDetector {
public:
    struct Parameters {
        // Above the noise floor by this much, a frame sounds like a voice.
        double marginDb = 12.0;
        // And never quieter than this, however quiet the room: digital silence has no floor.
        double minimumLevelDbfs = -55.0;
        // Voice frames in a row that make speech (3 × 20 ms).
        int onsetFrames = 3;
        // Frames after the last voice frame that still belong to the speech.
        int hangoverFrames = 15;
        // How far back the floor looks for the quietest frame (2 s).
        int floorWindowFrames = 100;
    };

    static constexpr int sampleRate = 16000;
    static constexpr int frameSamples = 320; // 20 ms

    VoiceActivityDetector() = default;
    explicit VoiceActivityDetector(const Parameters& parameters)
        : m_parameters(parameters)
    {
    }

    // Appends captured bytes; a trailing odd byte waits for its pair.
    void feed(const QByteArray& pcm);
    // Forgets everything fed so far.
    void reset();

    // Speech has been heard since the last reset().
    bool speechHeard() const { return m_speechHeard; }
    // Speech is going on (its hangover included).
    bool inSpeech() const { return m_inSpeech; }
    // Seconds of audio since the speech last ended; 0 while in speech or before any speech.
    double silenceSeconds() const;
    // Seconds of audio fed.
    double audioSeconds() const { return double(m_samples) / sampleRate; }
    // The floor and the last frame's level, for the diagnostic trace.
    double noiseFloorDbfs() const { return m_floorDb; }
    double lastLevelDbfs() const { return m_lastLevelDb; }

private:
    void frame(const qint16* samples);

    Parameters m_parameters;
    std::array<qint16, frameSamples> m_partial{};
    int m_partialCount = 0;
    bool m_hasOddByte = false;
    char m_oddByte = 0;
    qint64 m_samples = 0; // in whole frames' samples

    std::array<double, 256> m_levels{}; // ring of recent frame levels, floorWindowFrames of them used
    int m_levelCount = 0;
    int m_levelNext = 0;
    double m_floorDb = 0;
    double m_lastLevelDb = -100;

    int m_voiceRun = 0;
    int m_sinceVoice = 0;
    bool m_inSpeech = false;
    bool m_speechHeard = false;
    qint64 m_speechEndedAt = 0; // sample position just after the last voice frame
};
