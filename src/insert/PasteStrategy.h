#pragma once

#include <QString>
#include <chrono>

struct AppRule;
struct WindowIdentity;

// How long to wait before the paste keystrokes: long enough for a remote-desktop client to
// forward the new clipboard first.
// After the paste, how long the target gets to read the clipboard before earlier contents are put
// back (only with clipboard restore on).
struct PasteDelays {
    std::chrono::milliseconds local{60};
    std::chrono::milliseconds remoteDesktop{800};
    std::chrono::milliseconds restoreClipboard{1000};
};

// The way the focused application is made to paste.
struct PasteStrategy {
    enum class Kind { Local, RemoteDesktop, Terminal };

    Kind kind = Kind::Local;

    // The name written to the diagnostic log.
    QString name() const;
    // The text as this strategy puts it on the clipboard. A terminal gets every line break as a
    // space: a pasted line break would run what stands before it as a command.
    QString clipboardText(const QString& text) const;
    // Terminals take Ctrl+V as a literal control character; they paste with Ctrl+Shift+V.
    bool withShift() const { return kind == Kind::Terminal; }
    std::chrono::milliseconds delay(const PasteDelays& delays) const
    {
        return kind == Kind::RemoteDesktop ? delays.remoteDesktop : delays.local;
    }

    // As the window's rule says: Ctrl+Shift+V is the terminal's way; a remote-desktop client waits
    // longer; 自动 is a terminal only where the desktop says the focused widget is one.
    static PasteStrategy forRule(const AppRule& rule, const WindowIdentity& window);
    // With the built-in rules: exactly "ToDesk" is the remote-desktop client; known terminal
    // emulators are matched without regard to case.
    static PasteStrategy forWindowClass(const QString& windowClass);
    // As above, and a terminal also wherever the desktop says the focused widget is one (a terminal
    // inside an IDE, a terminal program whose name is not on the list).
    static PasteStrategy forWindow(const WindowIdentity& window);
};
