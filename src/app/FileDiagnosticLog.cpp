#include "app/FileDiagnosticLog.h"

#include "app/OutsideText.h"

#include <QDateTime>
#include <cerrno>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

QString FileDiagnosticLog::defaultPath()
{
    return pathIn(QStringLiteral("/tmp"));
}

QString FileDiagnosticLog::pathIn(const QString& directory)
{
    // Another user's file there (left by a run as root, say) would take every line of ours: that
    // user's log stays theirs and ours gets the user id in its name.
    const QString shared = directory + QStringLiteral("/voxmere-hotkey.log");
    struct stat info {};
    if (::lstat(shared.toLocal8Bit().constData(), &info) != 0 || info.st_uid == ::geteuid()) {
        return shared;
    }
    return directory + QStringLiteral("/voxmere-hotkey-%1.log").arg(::geteuid());
}

FileDiagnosticLog::FileDiagnosticLog(QString path)
    : m_path(std::move(path))
{
    openlog("voxmere", LOG_PID, LOG_USER);
    m_thread = std::thread([this] { run(); });
}

FileDiagnosticLog::~FileDiagnosticLog()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

QString FileDiagnosticLog::escapeLine(const QString& message)
{
    QString line;
    line.reserve(message.size());
    // By code point, so that a tag character or a lone surrogate half is shown as what it is.
    const qsizetype size = message.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = message.at(i);
        char32_t scalar = c.unicode();
        if (c.isHighSurrogate() && i + 1 < size && message.at(i + 1).isLowSurrogate()) {
            scalar = QChar::surrogateToUcs4(c, message.at(i + 1));
        }
        const qsizetype units = QChar::requiresSurrogates(scalar) ? 2 : 1;
        if (c == u'\n') {
            line += QStringLiteral("\\n");
        } else if (c == u'\r') {
            line += QStringLiteral("\\r");
        } else if (c == u'\t') {
            line += QStringLiteral("\\t");
        } else if (OutsideText::isForbidden(scalar) || OutsideText::isInvisibleFormat(scalar)) {
            line += QStringLiteral("\\u{%1}").arg(uint(scalar), 0, 16);
        } else {
            line += message.mid(i, units);
        }
        i += units - 1;
    }
    return line;
}

void FileDiagnosticLog::write(const QString& message)
{
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(escapeLine(message));
    }
    m_wake.notify_one();
}

void FileDiagnosticLog::system(const QString& message)
{
    syslog(LOG_NOTICE, "%s", escapeLine(message).toUtf8().constData());
}

void FileDiagnosticLog::flush()
{
    std::unique_lock lock(m_mutex);
    m_drained.wait(lock, [this] { return m_queue.empty() && !m_busy; });
}

void FileDiagnosticLog::run()
{
    pthread_setname_np(pthread_self(), "Voxmere.DiagLog");
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
        if (m_queue.empty()) {
            return; // stopping with nothing left to write
        }
        QString message = std::move(m_queue.front());
        m_queue.pop_front();
        m_busy = true;
        lock.unlock();
        appendLine(message);
        lock.lock();
        m_busy = false;
        if (m_queue.empty()) {
            m_drained.notify_all();
        }
    }
}

void FileDiagnosticLog::appendLine(const QString& message) const
{
    // The timestamp is taken when the line is written, not when it was queued.
    const QString timestamp = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
    const QByteArray line = (timestamp + QLatin1Char(' ') + message + QLatin1Char('\n')).toUtf8();
    const QByteArray path = m_path.toLocal8Bit();

    const int fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return;
    }
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid()) {
        qsizetype written = 0;
        while (written < line.size()) {
            const ssize_t n = ::write(fd, line.constData() + written, static_cast<size_t>(line.size() - written));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                break;
            }
            written += n;
        }
    }
    ::close(fd);
}
