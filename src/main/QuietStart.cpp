/*
 * Scans the arguments for the background flag and probes a local socket to learn whether another
 * instance is listening.
 */
#include "main/QuietStart.h"

#include <QLocalSocket>
#include <cstring>

namespace QuietStart {

bool requested(int argc, const char* const* argv)
{
    for (int i = 1; i < argc; ++i) {
        if (argv[i] != nullptr && std::strcmp(argv[i], flag) == 0) {
            return true;
        }
    }
    return false;
}

bool instanceRunning(const QString& socketPath, int timeoutMs)
{
    if (socketPath.isEmpty()) {
        return false;
    }
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    // Blocks for up to timeoutMs; a timeout counts as no instance running.
    if (!socket.waitForConnected(timeoutMs)) {
        return false;
    }
    socket.disconnectFromServer();
    return true;
}

} // namespace QuietStart
