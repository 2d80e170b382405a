#pragma once

#include <QByteArray>
#include <QString>

// 16 kHz mono s16le PCM made for the tests: speech from espeak-ng, silence, noise and tones at
// chosen levels.
namespace TestAudio {

constexpr int sampleRate = 16000;

// The phrase spoken by espeak-ng and converted by sox, or empty (with the reason in *error).
QByteArray speech(const QString& phrase, QString* error);
QByteArray silence(double seconds);
// White noise at an RMS level in dBFS, from a fixed seed so every run hears the same noise.
QByteArray noise(double seconds, double levelDbfs, unsigned seed = 1);
// A steady 220 Hz tone at an RMS level: a voice as far as an energy detector is concerned.
QByteArray tone(double seconds, double levelDbfs);
// a + b sample by sample (the shorter one padded with silence), clipped to 16 bits.
QByteArray mix(const QByteArray& a, const QByteArray& b);
double seconds(const QByteArray& pcm);

} // namespace TestAudio
