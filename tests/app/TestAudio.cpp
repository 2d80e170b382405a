/*
 * Makes the PCM buffers that the detector tests feed in. Noise and tone are computed as doubles
 * with 1.0 as full scale and turned into bytes by fromSamples, while speech runs two external
 * programs in turn through a temporary directory. Generated lengths go through sampleCount, so
 * buffers made for equal durations line up in mix.
 */
#include "TestAudio.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <random>

namespace TestAudio {

namespace {

QByteArray fromSamples(const std::vector<double>& samples)
{
    QByteArray pcm(qsizetype(samples.size()) * 2, '\0');
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // Clipped before the narrowing cast, since Gaussian noise has no upper bound: 1.2 rounds
        // to 39320 and becomes 32767 instead of wrapping.
        const auto value = static_cast<qint16>(std::clamp(std::lround(samples[i] * 32767.0), -32768L, 32767L));
        qToLittleEndian(value, pcm.data() + i * 2);
    }
    return pcm;
}

double amplitude(double levelDbfs)
{
    return std::pow(10.0, levelDbfs / 20.0);
}

std::size_t sampleCount(double seconds)
{
    // Rounded, because a product such as 3.98 × 16000 may land just under 63680 and truncation
    // would drop a sample.
    return static_cast<std::size_t>(std::lround(seconds * sampleRate));
}

} // namespace

QByteArray speech(const QString& phrase, QString* error)
{
    QTemporaryDir dir;
    const QString wav = dir.filePath(QStringLiteral("speech.wav"));
    const QString raw = dir.filePath(QStringLiteral("speech.raw"));
    // execute() blocks until the program exits and returns a negative value when it cannot start,
    // so a missing program fails here too.
    if (QProcess::execute(QStringLiteral("espeak-ng"), {QStringLiteral("-w"), wav, phrase}) != 0) {
        *error = QStringLiteral("espeak-ng failed");
        return {};
    }
    if (QProcess::execute(QStringLiteral("sox"),
                          {wav, QStringLiteral("-r"), QString::number(sampleRate), QStringLiteral("-c"),
                           QStringLiteral("1"), QStringLiteral("-b"), QStringLiteral("16"), QStringLiteral("-e"),
                           QStringLiteral("signed-integer"), QStringLiteral("-t"), QStringLiteral("raw"), raw}) != 0) {
        *error = QStringLiteral("sox failed");
        return {};
    }
    QFile file(raw);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("no converted speech");
        return {};
    }
    return file.readAll();
}

QByteArray silence(double seconds)
{
    return QByteArray(qsizetype(sampleCount(seconds)) * 2, '\0');
}

QByteArray noise(double seconds, double levelDbfs, unsigned seed)
{
    std::mt19937 generator(seed);
    // With a mean of zero the standard deviation is the RMS, so the level converts directly.
    std::normal_distribution<double> gauss(0.0, amplitude(levelDbfs));
    std::vector<double> samples(sampleCount(seconds));
    for (double& s : samples) {
        s = gauss(generator);
    }
    return fromSamples(samples);
}

QByteArray tone(double seconds, double levelDbfs)
{
    // RMS of a sine is its peak over √2.
    const double peak = amplitude(levelDbfs) * std::sqrt(2.0);
    std::vector<double> samples(sampleCount(seconds));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = peak * std::sin(2.0 * M_PI * 220.0 * double(i) / sampleRate);
    }
    return fromSamples(samples);
}

QByteArray mix(const QByteArray& a, const QByteArray& b)
{
    const qsizetype samples = std::max(a.size(), b.size()) / 2;
    QByteArray out(samples * 2, '\0');
    for (qsizetype i = 0; i < samples; ++i) {
        // Both bytes of a sample must be present; past its end the shorter input counts as zero.
        // The sum is taken in int, so it cannot overflow before the clip.
        const int x = i * 2 + 1 < a.size() ? qFromLittleEndian<qint16>(a.constData() + i * 2) : 0;
        const int y = i * 2 + 1 < b.size() ? qFromLittleEndian<qint16>(b.constData() + i * 2) : 0;
        qToLittleEndian(static_cast<qint16>(std::clamp(x + y, -32768, 32767)), out.data() + i * 2);
    }
    return out;
}

double seconds(const QByteArray& pcm)
{
    return double(pcm.size() / 2) / sampleRate;
}

} // namespace TestAudio
