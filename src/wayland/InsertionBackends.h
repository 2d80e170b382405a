#pragma once

#include "insert/ActiveWindowClass.h"
#include "insert/ClipboardWriter.h"
#include "insert/KeystrokePoster.h"
#include "wayland/DesktopSession.h"

#include <functional>
#include <memory>

class DiagnosticLog;
class WaylandConnection;

// The clipboard, paste keys and focused-window services for this session, chosen once at start:
// in a Wayland session each one that the compositor's protocols allow speaks Wayland over our own
// connection; in an X11 session (or where no compositor answers) the X11 ones are used as before.
// A Wayland session never falls back to XTest keys, not even when its compositor cannot be
// reached: they would reach X clients only and report a paste into a native window as done.
class InsertionBackends final {
public:
    // Paste keys made elsewhere (the desktop portal's keyboard), for a Wayland compositor that gives
    // us no virtual keyboard; without it such a session posts none.
    using KeysFactory = std::function<std::unique_ptr<KeystrokePoster>()>;

    InsertionBackends(const DesktopSession& session, DiagnosticLog& log, KeysFactory keysWithoutVirtualKeyboard = {});
    ~InsertionBackends();
    InsertionBackends(const InsertionBackends&) = delete;
    InsertionBackends& operator=(const InsertionBackends&) = delete;

    ClipboardWriter& clipboard() { return *m_clipboard; }
    KeystrokePoster& keystrokes() { return *m_keystrokes; }
    const ActiveWindowClass& activeWindow() const { return *m_activeWindow; }
    // "clipboard=data-control keys=virtual-keyboard window=foreign-toplevel", as logged at start.
    QString describe() const { return m_description; }

private:
    // Declared first: destroyed last, after every object that lives on it.
    std::unique_ptr<WaylandConnection> m_connection;
    std::unique_ptr<ClipboardWriter> m_clipboard;
    std::unique_ptr<KeystrokePoster> m_keystrokes;
    std::unique_ptr<ActiveWindowClass> m_activeWindow;
    QString m_description;
};
