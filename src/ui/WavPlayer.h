#pragma once

#include <QAudioFormat>
#include <QBuffer>
#include <QByteArray>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>

class QAudioSink;

// Plays a recording of the history in the program itself, straight to the sound server. Only
// uncompressed 16-bit PCM WAV files are played, which is what the history writes.
class WavPlayer : public QObject {
    Q_OBJECT
public:
    struct Clip {
        QAudioFormat format;
        QByteArray samples;
    };

    explicit WavPlayer(QObject* parent = nullptr);
    ~WavPlayer() override;

    // The samples and their format, or nothing for a file that is not 16-bit PCM WAV. A data
    // chunk that claims more bytes than the file holds is cut to what is there.
    static std::optional<Clip> decode(const QByteArray& file);

    // Starts playing the file from its beginning, replacing whatever was playing. False when the
    // file cannot be read or decoded.
    bool play(const QString& path);
    void stop();
    bool isPlaying() const;
    // Microseconds of audio the sound server has taken so far from the current clip.
    qint64 playedMicroseconds() const;

Q_SIGNALS:
    void finished();

private:
    std::unique_ptr<QAudioSink> m_sink;
    QBuffer m_buffer;
    QByteArray m_samples;
};
