#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>

// Helpers for tests inside scripts/headless-wayland.sh: the compositor's own tools stand in for
// the other programs on the desktop.
namespace WaylandDesktop {

// Whether this process runs inside the headless Wayland desktop.
bool isAvailable();
// The clipboard as another program reads it (wl-paste), in the given type; nothing on failure.
std::optional<QByteArray> readClipboard(const QString& mimeType);
// Another program copies this text (wl-copy).
bool copyFromOtherProgram(const QString& text);
// The compositor's window tree (swaymsg -t get_tree).
QJsonObject tree();
// The focused window's app id (X clients: "x11:" and their class), or "" when none has focus.
QString focusedWindow();

} // namespace WaylandDesktop
