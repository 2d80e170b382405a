#include "ui/WavPlayer.h"

#include <QAudioSink>
#include <QFile>
#include <QMediaDevices>

namespace {

// Recordings are seconds long; anything past this is not one of ours and is not loaded.
constexpr qint64 maximumFileSize = 256LL * 1024 * 1024;

// Callers have checked that the bytes are there.
quint32 readLittle32(const QByteArray& bytes, qsizetype offset)
{
    quint32 value = 0;
    for (int i = 3; i >= 0; --i) {
        value = (value << 8) | static_cast<uchar>(bytes.at(offset + i));
    }
    return value;
}

quint16 readLittle16(const QByteArray& bytes, qsizetype offset)
{
    return static_cast<quint16>(static_cast<uchar>(bytes.at(offset)) | (static_cast<uchar>(bytes.at(offset + 1)) << 8));
}

} // namespace

WavPlayer::WavPlayer(QObject* parent)
    : QObject(parent)
{
}

WavPlayer::~WavPlayer()
{
    stop();
}

std::optional<WavPlayer::Clip> WavPlayer::decode(const QByteArray& file)
{
    if (file.size() < 12 || !file.startsWith("RIFF") || file.mid(8, 4) != "WAVE") {
        return std::nullopt;
    }
    std::optional<QAudioFormat> format;
    qsizetype offset = 12;
    while (offset <= file.size() - 8) {
        const QByteArray id = file.mid(offset, 4);
        const quint32 declared = readLittle32(file, offset + 4);
        const qsizetype body = offset + 8;
        const qsizetype available = file.size() - body;
        const qsizetype size = static_cast<qsizetype>(std::min<quint64>(declared, static_cast<quint64>(available)));
        if (id == "fmt ") {
            if (size < 16) {
                return std::nullopt;
            }
            const quint16 encoding = readLittle16(file, body);
            const quint16 channels = readLittle16(file, body + 2);
            const quint32 rate = readLittle32(file, body + 4);
            const quint16 bits = readLittle16(file, body + 14);
            if (encoding != 1 || bits != 16 || channels < 1 || channels > 8 || rate < 1000 || rate > 384000) {
                return std::nullopt;
            }
            QAudioFormat parsed;
            parsed.setSampleFormat(QAudioFormat::Int16);
            parsed.setChannelCount(channels);
            parsed.setSampleRate(static_cast<int>(rate));
            format = parsed;
        } else if (id == "data") {
            if (!format) {
                return std::nullopt;
            }
            QByteArray samples = file.mid(body, size);
            // Whole frames only.
            const qsizetype frame = 2 * format->channelCount();
            samples.truncate(samples.size() - samples.size() % frame);
            return Clip{*format, samples};
        }
        // Chunks are padded to an even length.
        offset = body + size + (size % 2);
    }
    return std::nullopt;
}

bool WavPlayer::play(const QString& path)
{
    stop();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > maximumFileSize) {
        return false;
    }
    std::optional<Clip> clip = decode(file.readAll());
    if (!clip || clip->samples.isEmpty()) {
        return false;
    }
    m_samples = clip->samples;
    m_buffer.setData(m_samples);
    m_buffer.open(QIODevice::ReadOnly);
    m_sink = std::make_unique<QAudioSink>(QMediaDevices::defaultAudioOutput(), clip->format);
    connect(m_sink.get(), &QAudioSink::stateChanged, this, [this](QAudio::State state) {
        if (state == QAudio::IdleState || state == QAudio::StoppedState) {
            // Drained or refused by the sound server: either way this clip is over.
            QAudioSink* sink = m_sink.get();
            if (sink != nullptr && sink->error() != QAudio::NoError && state == QAudio::StoppedState) {
                Q_EMIT finished();
            } else if (state == QAudio::IdleState) {
                Q_EMIT finished();
            }
        }
    });
    m_sink->start(&m_buffer);
    return m_sink->error() == QAudio::NoError;
}

void WavPlayer::stop()
{
    if (m_sink) {
        m_sink->disconnect(this);
        m_sink->stop();
        m_sink.reset();
    }
    m_buffer.close();
    m_samples.clear();
}

bool WavPlayer::isPlaying() const
{
    return m_sink && m_sink->state() == QAudio::ActiveState;
}

qint64 WavPlayer::playedMicroseconds() const
{
    return m_sink ? m_sink->processedUSecs() : 0;
}
