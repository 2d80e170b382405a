#pragma once

#include <QString>

// What this desktop session lets dictation use, chosen once at start by the composition root and
// read, never re-derived, by the settings page, the permission probe and the log.
struct DesktopCapabilities {
    enum class Session { X11, Wayland, Unknown };
    enum class Clipboard {
        Qt,          // Qt's clipboard (X11, or XWayland / Qt's own in a Wayland session)
        DataControl, // wlr data-control on our own Wayland connection
    };
    enum class PasteKeys {
        XTest,
        VirtualKeyboard,     // zwp_virtual_keyboard_v1
        RemoteDesktopPortal, // the desktop's RemoteDesktop portal keyboard
        None,                // nothing can post keys: the text stays on the clipboard
    };
    enum class FocusedWindow {
        X11,             // _NET_ACTIVE_WINDOW / the input focus
        ForeignToplevel, // wlr foreign-toplevel
        Accessibility,   // the accessibility bus (AT-SPI): programs say which of their windows is active
        Unknown,         // nobody says
    };
    // What the desktop does when asked for its RemoteDesktop keyboard (PasteKeys::RemoteDesktopPortal).
    enum class PasteKeysQuestion {
        Unknown,           // it may ask or not; what it asks is not known
        GnomeEverySession, // GNOME's dialog on every new session ("允许远程交互", then "共享")
    };

    Session session = Session::Unknown;
    QString compositor; // "sway", "KDE", "GNOME"…; "" when not known
    Clipboard clipboard = Clipboard::Qt;
    PasteKeys pasteKeys = PasteKeys::None;
    FocusedWindow focusedWindow = FocusedWindow::Unknown;
    PasteKeysQuestion pasteKeysQuestion = PasteKeysQuestion::Unknown;
    // A new RemoteDesktop session drops its first key (Mutter): a harmless key goes first.
    bool pasteKeysLoseFirstKey = false;
    // Whether the GlobalShortcuts portal is one of the hotkey sources (Wayland sessions).
    bool globalShortcutsPortal = false;

    bool isWayland() const { return session == Session::Wayland; }
    // "clipboard=data-control keys=virtual-keyboard window=foreign-toplevel", as logged at start.
    QString insertionLogLine() const;
};
