/*
 * Turns a stored WAV file back into bare PCM, or into a sentence that tells the user why it cannot
 * be used. read() opens the path, checks the file's kind and size on the open descriptor, loads
 * the bytes and hands them to decode(). decode() walks the RIFF chunks until it meets the sample
 * data, accepting it only after a matching format chunk. Both answer with a Reading that holds
 * either samples or an error.
 */
#include "history/RecordingWav.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace RecordingWav {

namespace {

constexpr quint16 pcmEncoding = 1;
constexpr quint16 channelCount = 1;
constexpr quint32 sampleRate = 16000;
constexpr quint16 bitsPerSample = 16;

Reading refused(const QString& error)
{
    return Reading{std::nullopt, error};
}

QString notOurFormat()
{
    return QStringLiteral("录音文件不是 16 kHz 单声道 16 位 PCM 的 WAV，无法重新识别。");
}

QString damaged()
{
    return QStringLiteral("录音文件已损坏，无法重新识别。");
}

QString tooLarge()
{
    return QStringLiteral("录音文件过大（超过 %1 MiB），无法重新识别。").arg(maxDataBytes / (1024 * 1024));
}

// Callers have checked that the bytes are there.
quint32 little32(const QByteArray& bytes, qsizetype offset)
{
    // Goes from the highest byte down: 80 3E 00 00 becomes 0x3E80, which is 16000. The cast to
    // uchar keeps bytes of 0x80 and above from being sign-extended.
    quint32 value = 0;
    for (int i = 3; i >= 0; --i) {
        value = (value << 8) | static_cast<uchar>(bytes.at(offset + i));
    }
    return value;
}

quint16 little16(const QByteArray& bytes, qsizetype offset)
{
    return static_cast<quint16>(static_cast<uchar>(bytes.at(offset)) | (static_cast<uchar>(bytes.at(offset + 1)) << 8));
}

// Closes the descriptor on whichever return read() takes. Copying is deleted because two owners
// would close the same number twice.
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

} // namespace

Reading decode(const QByteArray& file)
{
    // The size at bytes 4 to 7 is not looked at; the bounds come from the real length of the file.
    if (file.size() < 12 || !file.startsWith("RIFF") || file.mid(8, 4) != "WAVE") {
        return refused(notOurFormat());
    }
    bool haveFormat = false;
    qsizetype offset = 12;
    // At least 12 bytes are present here, so the subtraction cannot go negative, and a full 8-byte
    // chunk header is there to read.
    while (offset <= file.size() - 8) {
        const QByteArray id = file.mid(offset, 4);
        const quint64 declared = little32(file, offset + 4);
        // At most the file's size, thanks to the loop condition, so the remaining length computed
        // below is never negative when cast to unsigned.
        const qsizetype body = offset + 8;
        // Tested before the check against the file's length, so that an oversized claim is
        // reported as too large and not as damaged.
        if (id == "data" && declared > static_cast<quint64>(maxDataBytes)) {
            return refused(tooLarge());
        }
        // A chunk that claims more than the file holds: cut short, or not written by us.
        if (declared > static_cast<quint64>(file.size() - body)) {
            return refused(damaged());
        }
        const auto size = static_cast<qsizetype>(declared);
        if (id == "fmt ") {
            if (size < 16 || haveFormat) {
                return refused(damaged());
            }
            // The derived fields must agree too: 16000 samples of 2 bytes make 32000 bytes per
            // second, in blocks of 2 bytes.
            const bool ours = little16(file, body) == pcmEncoding && little16(file, body + 2) == channelCount &&
                              little32(file, body + 4) == sampleRate && little32(file, body + 8) == sampleRate * 2 &&
                              little16(file, body + 12) == 2 && little16(file, body + 14) == bitsPerSample;
            if (!ours) {
                return refused(notOurFormat());
            }
            haveFormat = true;
        } else if (id == "data") {
            if (!haveFormat) {
                return refused(damaged());
            }
            QByteArray pcm = file.mid(body, size);
            // 5 bytes become 4, while a single byte becomes none and is refused as a recording
            // without sound.
            pcm.truncate(pcm.size() - pcm.size() % 2); // whole samples only
            if (pcm.isEmpty()) {
                return refused(QStringLiteral("录音文件里没有声音数据，无法重新识别。"));
            }
            return Reading{std::move(pcm), QString()};
        }
        // Chunks are padded to an even length.
        offset = body + size + (size % 2);
    }
    // No data chunk was found: with a format chunk seen the file counts as damaged, otherwise as a
    // foreign format.
    return refused(haveFormat ? damaged() : notOurFormat());
}

Reading read(const QString& path)
{
    // O_NONBLOCK: opening a FIFO must not wait for a writer. O_NOFOLLOW: the history never links
    // its recordings, so a link is refused rather than followed to wherever it points.
    const FileDescriptor fd(
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) {
        return refused(errno == ENOENT ? QStringLiteral("录音文件已不存在，无法重新识别。")
                                       : QStringLiteral("无法读取录音文件，无法重新识别。"));
    }
    struct stat status {};
    // Asks the open descriptor and not the path, so the file checked is the one read even if the
    // path is replaced meanwhile.
    if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return refused(QStringLiteral("无法读取录音文件，无法重新识别。"));
    }
    // Comes before the buffer is allocated, so the file's size cannot demand more memory than the
    // limit.
    if (status.st_size > maxFileBytes) {
        return refused(tooLarge());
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
            return refused(QStringLiteral("无法读取录音文件，无法重新识别。"));
        }
        // The file became shorter after fstat(); decode() then judges what was read.
        if (got == 0) {
            break;
        }
        filled += got;
    }
    // Drops the tail that was never filled, which is uninitialised memory.
    bytes.truncate(filled);
    return decode(bytes);
}

} // namespace RecordingWav
