#pragma once

#include <QString>

// `voxmere --background`, the start the login autostart entry makes: tray only, and the main
// window only when something needs the user.
namespace QuietStart {

inline constexpr const char* flag = "--background";

// True when an argument after the program path is exactly "--background".
bool requested(int argc, const char* const* argv);

// True when a running Voxmere listens on socketPath. Connects and leaves without a word, so the
// running one is not asked to show its window.
bool instanceRunning(const QString& socketPath, int timeoutMs = 1000);

} // namespace QuietStart
