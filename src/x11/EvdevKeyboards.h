#pragma once

#include <QString>
#include <vector>

// Finding keyboards among the evdev devices (/dev/input/event*).
namespace EvdevKeyboards {

struct OpenResult {
    // 0 when at least one device is open; else -errno of the first failure, -ENODEV when no
    // device has the key.
    int status = 0;
    std::vector<int> fds;
};

// Opens, read-only and non-blocking, every device in directory that reports keyCode.
OpenResult openWithKey(int keyCode, const QString& directory = QStringLiteral("/dev/input"));

// True when at least one keyboard (a device with letter keys and Space) can be read.
bool hasReadableKeyboard(const QString& directory = QStringLiteral("/dev/input"));

} // namespace EvdevKeyboards
