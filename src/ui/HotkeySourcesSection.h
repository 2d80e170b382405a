#pragma once

#include "app/HotkeySource.h"

#include <QGroupBox>
#include <QString>
#include <functional>

class QLabel;
class QPushButton;

// Which ways of reaching Voxmere with a hotkey work in this session, as the settings page and the
// diagnostic log report them.
struct HotkeySources {
    enum class Session { X11, Wayland, Unknown };

    Session session = Session::Unknown;
    QString compositor;           // e.g. "sway"; "" when not known
    bool keyboardGrab = false;    // X11 grab or XInput2; in a Wayland session only over XWayland windows
    bool keyboardDevices = false; // the keyboard devices under /dev/input (the `input` group)
    bool controlCommands = false; // `voxmere --toggle` and its siblings
    bool portal = false;          // the desktop's GlobalShortcuts portal
    QString portalTrigger = {};   // the key the desktop says it bound there, "" when it said none
    // The desktop registered the shortcut but another shortcut holds its key: nothing fires.
    bool portalKeyTaken = false;

    // Each source's state as the hotkey's report gives it; the session is left to the caller. A
    // source works when it listens: the portal only once the desktop bound its shortcut to a key
    // no other shortcut holds.
    static HotkeySources fromReport(const HotkeyStartReport& report);
    // Whether a hotkey pressed over any window reaches Voxmere without the desktop's own bindings.
    bool hasGlobalSource() const;
    // "hotkey sources session=wayland compositor=sway active=xwayland-grab,control-commands global=false"
    QString logLine() const;
};

// The "快捷键来源" section of the settings page: the session, the sources that work in it and,
// in a Wayland session where none of them sees global keys, what to bind in the desktop's own
// shortcut settings.
class HotkeySourcesSection final : public QGroupBox {
    Q_OBJECT
public:
    explicit HotkeySourcesSection(std::function<void()> openControlCommandsHelp, QWidget* parent = nullptr);

    void showSources(const HotkeySources& sources);

    static QString sessionText(const HotkeySources& sources);
    static QString sourcesText(const HotkeySources& sources);
    static QString adviceText();
    static QString portalKeyTakenText();

private:
    QLabel* m_session = nullptr;
    QLabel* m_sources = nullptr;
    QLabel* m_advice = nullptr;
    QLabel* m_portalKeyTaken = nullptr;
    QPushButton* m_help = nullptr;
};
