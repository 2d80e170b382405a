#pragma once

#include "support/LineProcess.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// The programs a user of the headless desktop dictates into, started as that desktop starts them.
namespace DesktopPrograms {

// The Qt paste target (tests/wayland/WaylandPasteTarget.cpp) as a native Wayland window; true once
// its field has the keyboard focus.
bool startQtTarget(LineProcess& target, const QString& appId, bool multiline, int boundMs);
// The GTK 4 paste target (tests/wayland/gtk4-paste-target.py) as a native Wayland window; true once
// its field has the keyboard focus.
bool startGtkTarget(LineProcess& target, const QString& name, int boundMs);
// What the target's field holds now, from its last "TEXT:" line, line breaks restored.
QString fieldText(LineProcess& target);
// Whether the target reported losing the keyboard focus.
bool lostFocus(LineProcess& target);
// Whether the target's field has the keyboard focus, as it last reported.
bool hasFocus(LineProcess& target);

} // namespace DesktopPrograms

// The desktop's own terminal emulator (sway: foot, KDE: Konsole, GNOME: GNOME Terminal) as a native
// Wayland window, running tests/wayland/terminal-recorder.py: what the terminal hands its program
// is kept byte for byte. The window closes when the object goes.
class NativeTerminal {
public:
    NativeTerminal();
    ~NativeTerminal();
    NativeTerminal(const NativeTerminal&) = delete;
    NativeTerminal& operator=(const NativeTerminal&) = delete;

    // True once the recorder runs in the terminal's window and the window is in front.
    bool start(int boundMs);
    QByteArray received() const;
    // The program the desktop's accessibility tree names for the window, or its app id on sway.
    static QString programName();
    QString standardError();

private:
    QTemporaryDir m_dir;
    QProcess m_process;
};
