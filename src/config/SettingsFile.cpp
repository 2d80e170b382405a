#include "config/SettingsFile.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString applicationFolderName = QStringLiteral("voxmere");

void makeFolder(const QString& folder)
{
    const QFileInfo info(folder);
    if (info.exists()) {
        // Only our own folder is tightened; a shared parent (say /tmp) is left as it is.
        if (info.fileName() == applicationFolderName && info.isDir() && !info.isSymLink()) {
            ::chmod(QFile::encodeName(folder).constData(), 0700);
        }
        return;
    }
    makeFolder(info.absolutePath());
    ::mkdir(QFile::encodeName(folder).constData(), 0700);
}

// Our settings file is ours alone, whatever mode an earlier copy was left with.
void restrictFileMode(const QByteArray& name)
{
    struct stat st {};
    if (::lstat(name.constData(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0777) != 0600) {
        ::chmod(name.constData(), 0600);
    }
}

// The file is created before QSettings first writes it, so it is never readable by others.
void makeFile(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
        return;
    }
    if (errno == EEXIST) {
        restrictFileMode(name);
    }
}

} // namespace

namespace SettingsFile {

QString defaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QLatin1Char('/') +
           applicationFolderName + QStringLiteral("/settings.conf");
}

std::unique_ptr<QSettings> open(const QString& path)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    makeFolder(QFileInfo(absolute).absolutePath());
    makeFile(absolute);
    return std::make_unique<QSettings>(absolute, QSettings::IniFormat);
}

void sync(QSettings& settings)
{
    settings.sync();
    // QSettings rewrites the file through a temporary one; make sure the result is still private.
    restrictFileMode(QFile::encodeName(settings.fileName()));
}

} // namespace SettingsFile
