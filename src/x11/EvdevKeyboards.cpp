#include "x11/EvdevKeyboards.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <libevdev/libevdev.h>
#include <unistd.h>

namespace EvdevKeyboards {

namespace {

// Opens every event device of the directory and keeps those accepted by wanted(); the others close.
template <typename Predicate> OpenResult openMatching(const QString& directory, Predicate wanted)
{
    OpenResult result;
    int firstError = 0;
    const QStringList names =
        QDir(directory).entryList({QStringLiteral("event*")}, QDir::System | QDir::Files, QDir::Name);
    for (const QString& name : names) {
        const QByteArray path = QFile::encodeName(directory + QLatin1Char('/') + name);
        const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            if (firstError == 0) {
                firstError = -errno;
            }
            continue;
        }
        libevdev* device = nullptr;
        const int rc = libevdev_new_from_fd(fd, &device);
        const bool keep = rc == 0 && wanted(device);
        if (device != nullptr) {
            libevdev_free(device);
        }
        if (keep) {
            result.fds.push_back(fd);
        } else {
            ::close(fd);
        }
    }
    if (result.fds.empty()) {
        result.status = firstError != 0 ? firstError : -ENODEV;
    }
    return result;
}

} // namespace

OpenResult openWithKey(int keyCode, const QString& directory)
{
    return openMatching(directory, [keyCode](libevdev* device) {
        return libevdev_has_event_code(device, EV_KEY, static_cast<unsigned>(keyCode)) == 1;
    });
}

bool hasReadableKeyboard(const QString& directory)
{
    OpenResult result = openMatching(directory, [](libevdev* device) {
        return libevdev_has_event_code(device, EV_KEY, KEY_A) == 1 &&
               libevdev_has_event_code(device, EV_KEY, KEY_SPACE) == 1;
    });
    for (int fd : result.fds) {
        ::close(fd);
    }
    return !result.fds.empty();
}

} // namespace EvdevKeyboards
