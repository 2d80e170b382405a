#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <optional>

// Helpers for tests inside scripts/headless-wayland.sh: the desktop's own tools and interfaces
// stand in for the other programs on the desktop and for the person at the keyboard.
namespace WaylandDesktop {

enum class Desktop { Sway, Kde, Gnome };

// Whether this process runs inside the headless Wayland desktop.
bool isAvailable();
// Which desktop that is (VOXMERE_WAYLAND_DESKTOP; sway when unset).
Desktop desktop();
QString desktopName();

// The clipboard as another program reads it (wl-paste), in the given type; nothing on failure.
// Needs data-control (sway, KDE).
std::optional<QByteArray> readClipboard(const QString& mimeType);
// Another program copies this text (wl-copy). Needs data-control (sway, KDE).
bool copyFromOtherProgram(const QString& text);
// The compositor's window tree (sway only: swaymsg -t get_tree).
QJsonObject tree();
// The focused window's app id (X clients: "x11:" and their class), or "" when none has focus
// (sway only).
QString focusedWindow();

// Keys typed on the desktop's keyboard, as a person types them: "+Name" presses and "-Name"
// releases the key of that X keysym name ("Super_L", "space", "v"), "sleep:MS" waits. sway types
// through a virtual keyboard (wtype), KDE and GNOME through the harness's keyboard.
class Keyboard {
public:
    Keyboard() = default;
    ~Keyboard();
    Keyboard(const Keyboard&) = delete;
    Keyboard& operator=(const Keyboard&) = delete;

    // Starts typing; returns at once.
    bool start(const QStringList& steps);
    // Waits until every step was typed; false on an error or after boundMs.
    bool wait(int boundMs);
    bool isTyping();
    QString error() const { return m_error; }

private:
    QProcess m_wtype;
    QString m_id;
    QString m_error;
    bool m_done = false;
};

// Types the steps and waits for them.
bool typeKeys(const QStringList& steps, int boundMs = 20000);

// Gives the keyboard focus to the window with exactly this title, as a person clicking it would.
bool activateWindow(const QString& title);

} // namespace WaylandDesktop
