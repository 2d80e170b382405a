#include "desktop/XdgAutostart.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString templatePath = QStringLiteral(":/voxmere/desktop/local.tarvek.Voxmere.desktop");

QString reasonFor(int error)
{
    switch (error) {
    case EACCES:
    case EPERM:
        return QStringLiteral("没有权限");
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("磁盘空间不足");
    case EROFS:
        return QStringLiteral("文件系统只读");
    case ENOTDIR:
        return QStringLiteral("路径中有一项不是文件夹");
    case EISDIR:
        return QStringLiteral("那里是一个文件夹");
    case ENOENT:
        return QStringLiteral("文件夹不存在");
    default:
        return QStringLiteral("系统错误 %1").arg(error);
    }
}

// One argument of an Exec line: quoted when it holds a character the desktop entry format
// reserves, with the format's own escapes (quoting first, then the string value's backslash).
QString execArgument(const QString& argument)
{
    static const QString reserved = QStringLiteral(" \t\"'\\><~|&;$*?#()`");
    bool quote = false;
    for (QChar c : argument) {
        quote = quote || reserved.contains(c);
    }
    QString out;
    if (quote) {
        out += QLatin1Char('"');
        for (QChar c : argument) {
            if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\')) {
                out += QLatin1Char('\\');
            }
            out += c;
        }
        out += QLatin1Char('"');
    } else {
        out = argument;
    }
    out.replace(QLatin1Char('%'), QStringLiteral("%%"));
    out.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    return out;
}

bool writeAll(int fd, const QByteArray& data)
{
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + done, static_cast<size_t>(data.size() - done));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        done += n;
    }
    return true;
}

} // namespace

XdgAutostart::XdgAutostart(QString configHome, QString program)
    : m_configHome(std::move(configHome))
    , m_program(std::move(program))
{
}

QString XdgAutostart::defaultConfigHome()
{
    const QString configured = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME"));
    if (!configured.isEmpty() && QDir::isAbsolutePath(configured)) {
        return configured;
    }
    return QDir::homePath() + QStringLiteral("/.config");
}

QString XdgAutostart::entryPath() const
{
    return m_configHome + QStringLiteral("/autostart/") + entryName;
}

std::optional<QByteArray> XdgAutostart::entryFor(const QString& program)
{
    if (program.isEmpty() || !QDir::isAbsolutePath(program)) {
        return std::nullopt;
    }
    for (QChar c : program) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f) {
            return std::nullopt;
        }
    }
    QFile source(templatePath);
    if (!source.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QString exec = QStringLiteral("Exec=") + execArgument(program) + QStringLiteral(" --background");
    QStringList lines;
    bool replaced = false;
    for (const QString& line : QString::fromUtf8(source.readAll()).split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("Exec="))) {
            lines.append(exec);
            replaced = true;
        } else {
            lines.append(line);
        }
    }
    if (!replaced) {
        return std::nullopt;
    }
    QString text = lines.join(QLatin1Char('\n'));
    if (!text.endsWith(QLatin1Char('\n'))) {
        text += QLatin1Char('\n');
    }
    return text.toUtf8();
}

bool XdgAutostart::entryStartsProgram(const QByteArray& content)
{
    bool inMainGroup = false;
    for (const QByteArray& raw : content.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.startsWith('[')) {
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        const qsizetype equals = line.indexOf('=');
        if (!inMainGroup || equals < 0) {
            continue;
        }
        const QByteArray key = line.left(equals).trimmed();
        const QByteArray value = line.mid(equals + 1).trimmed().toLower();
        if ((key == "Hidden" && value == "true") || (key == "X-GNOME-Autostart-enabled" && value == "false")) {
            return false;
        }
    }
    return true;
}

bool XdgAutostart::isEnabled() const
{
    // Read as the session reads it (a link is followed), but only a regular file, and never
    // waiting on a pipe someone put there.
    const QByteArray path = QFile::encodeName(entryPath());
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        return false;
    }
    struct stat info {};
    QByteArray content;
    bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    if (regular) {
        content.resize(maximumEntrySize);
        qsizetype done = 0;
        while (done < content.size()) {
            const ssize_t n = ::read(fd, content.data() + done, static_cast<size_t>(content.size() - done));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                regular = n == 0;
                break;
            }
            done += n;
        }
        content.truncate(done);
    }
    ::close(fd);
    return regular && entryStartsProgram(content);
}

std::optional<QString> XdgAutostart::setEnabled(bool enabled)
{
    return enabled ? write() : remove();
}

std::optional<QString> XdgAutostart::write()
{
    const std::optional<QByteArray> content = entryFor(m_program);
    if (!content) {
        return QStringLiteral("找不到声笺输入法程序的位置，无法设置登录时自动启动。");
    }
    const QString target = entryPath();
    const auto failure = [&target](int error) {
        return QStringLiteral("无法写入登录自启动项 %1：%2").arg(target, reasonFor(error));
    };
    const QString folder = m_configHome + QStringLiteral("/autostart");
    errno = 0;
    if (!QDir().mkpath(folder)) {
        const int error = errno;
        return failure(error != 0 ? error : EACCES);
    }
    // A fresh file beside the entry, renamed over it: the rename replaces whatever stands at the
    // name (a link included) and never writes through it; readers see the old or the new entry.
    QByteArray temporary = QFile::encodeName(folder + QStringLiteral("/.") + entryName + QStringLiteral(".XXXXXX"));
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        return failure(error);
    }
    int error = 0;
    if (::fchmod(fd, 0644) != 0 || !writeAll(fd, *content) || ::fsync(fd) != 0) {
        error = errno;
    }
    if (::close(fd) != 0 && error == 0) {
        error = errno;
    }
    if (error == 0 && ::rename(temporary.constData(), QFile::encodeName(target).constData()) != 0) {
        error = errno;
    }
    if (error != 0) {
        ::unlink(temporary.constData());
        return failure(error);
    }
    return std::nullopt;
}

std::optional<QString> XdgAutostart::remove()
{
    const QString target = entryPath();
    // unlink removes a link itself, never the file it points to.
    if (::unlink(QFile::encodeName(target).constData()) != 0) {
        const int error = errno;
        if (error != ENOENT) {
            return QStringLiteral("无法删除登录自启动项 %1：%2").arg(target, reasonFor(error));
        }
    }
    return std::nullopt;
}
