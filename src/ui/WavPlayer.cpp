#include "ui/WavPlayer.h"

#include <QAudioSink>
#include <QFile>
#include <QMediaDevices>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The only encoding and sample width the history writes.
constexpr quint16 pcmEncoding = 1;
constexpr quint16 bitsPerSample = 16;

class FileDescriptor {
public:
    explicit FileDescriptor(int fd)
        : m_fd(fd)
    {
    }
    ~FileDescriptor()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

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
        const quint64 declared = readLittle32(file, offset + 4);
        const qsizetype body = offset + 8;
        // A chunk that claims more than the file holds belongs to a file cut short or made up.
        if (declared > static_cast<quint64>(file.size() - body)) {
            return std::nullopt;
        }
        const auto size = static_cast<qsizetype>(declared);
        if (id == "fmt ") {
            if (size < 16 || format) {
                return std::nullopt;
            }
            const quint16 encoding = readLittle16(file, body);
            const quint16 channels = readLittle16(file, body + 2);
            const quint32 rate = readLittle32(file, body + 4);
            const quint32 byteRate = readLittle32(file, body + 8);
            const quint16 blockAlign = readLittle16(file, body + 12);
            const quint16 bits = readLittle16(file, body + 14);
            if (encoding != pcmEncoding || bits != bitsPerSample || channels < 1 || channels > 8 || rate < 1000 ||
                rate > 384000) {
                return std::nullopt;
            }
            // Fields that disagree with each other mean the header is not what it says it is.
            if (blockAlign != channels * bitsPerSample / 8 || byteRate != rate * blockAlign) {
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

std::optional<QByteArray> WavPlayer::readRecording(const QString& path)
{
    // O_NONBLOCK: opening a FIFO must not wait for a writer. O_NOFOLLOW: the history never links
    // its recordings, so a link is refused rather than followed to wherever it points.
    const FileDescriptor fd(
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) {
        return std::nullopt;
    }
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size > maxFileBytes) {
        return std::nullopt;
    }
    QByteArray bytes(static_cast<qsizetype>(status.st_size), Qt::Uninitialized);
    qsizetype filled = 0;
    // At most the size seen above: a file that grows meanwhile is not read past it.
    while (filled < bytes.size()) {
        const ssize_t got = ::read(fd.get(), bytes.data() + filled, static_cast<size_t>(bytes.size() - filled));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return std::nullopt;
        }
        if (got == 0) {
            break;
        }
        filled += got;
    }
    bytes.truncate(filled);
    return bytes;
}

bool WavPlayer::play(const QString& path)
{
    stop();
    const std::optional<QByteArray> file = readRecording(path);
    if (!file) {
        return false;
    }
    std::optional<Clip> clip = decode(*file);
    if (!clip || clip->samples.isEmpty()) {
        return false;
    }
    m_playedBefore = 0;
    ++m_clip;
    m_samples = clip->samples;
    m_buffer.setData(m_samples);
    m_buffer.open(QIODevice::ReadOnly);
    m_sink = std::make_unique<QAudioSink>(QMediaDevices::defaultAudioOutput(), clip->format);
    connect(m_sink.get(), &QAudioSink::stateChanged, this, [this](QAudio::State state) {
        // Drained, or refused by the sound server: either way this clip is over.
        const QAudioSink* sink = m_sink.get();
        const bool refused = sink != nullptr && sink->error() != QAudio::NoError && state == QAudio::StoppedState;
        if (state == QAudio::IdleState || refused) {
            // An idle stream still wakes the sound server and us; it goes once this signal is done.
            QMetaObject::invokeMethod(
                this,
                [this, clip = m_clip] {
                    // A clip started meanwhile (say from a handler of finished()) keeps playing.
                    if (m_clip == clip) {
                        stop();
                    }
                },
                Qt::QueuedConnection);
            Q_EMIT finished();
        }
    });
    m_sink->start(&m_buffer);
    return m_sink->error() == QAudio::NoError;
}

void WavPlayer::stop()
{
    if (m_sink) {
        m_playedBefore = m_sink->processedUSecs();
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
    return m_sink ? m_sink->processedUSecs() : m_playedBefore;
}
