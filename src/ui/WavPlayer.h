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

    // Recordings are a few MiB; anything larger is not one of ours and is not loaded.
    static constexpr qint64 maxFileBytes = 64LL * 1024 * 1024;

    // The samples and their format, or nothing for a file that is not 16-bit PCM WAV or whose
    // chunks do not fit in the file. A trailing half frame is dropped.
    static std::optional<Clip> decode(const QByteArray& file);

    // The whole file when `path` names a regular file of at most maxFileBytes; nothing for a FIFO,
    // a device, a directory, a symbolic link of any kind, or anything that cannot be read. Never
    // waits for a writer.
    static std::optional<QByteArray> readRecording(const QString& path);

    // Starts playing the file from its beginning, replacing whatever was playing. False when the
    // file cannot be read or decoded.
    bool play(const QString& path);
    void stop();
    bool isPlaying() const;
    // Microseconds of audio the sound server has taken so far from the current clip, or from the
    // last one once it has ended.
    qint64 playedMicroseconds() const;
    // Whether an audio stream is open; it is released as soon as a clip ends.
    bool holdsAudioStream() const { return m_sink != nullptr; }

Q_SIGNALS:
    void finished();

private:
    std::unique_ptr<QAudioSink> m_sink;
    QBuffer m_buffer;
    QByteArray m_samples;
    qint64 m_playedBefore = 0;
    // Counts the clips started, so a late release finds whether its clip is still the current one.
    quint64 m_clip = 0;
};
