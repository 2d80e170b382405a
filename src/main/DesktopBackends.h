#pragma once

#include "app/ActiveWindowClass.h"
#include "app/ClipboardWriter.h"
#include "app/DesktopCapabilities.h"
#include "app/KeystrokePoster.h"
#include "wayland/DesktopSession.h"

#include <chrono>
#include <functional>
#include <memory>

class CompositeHotkeySource;
class ControlHotkeySource;
class DiagnosticLog;
class HotkeyMonitor;
class InputMethodInserter;
class PortalGlobalShortcutsSource;
class QObject;
class WaylandConnection;

// The one place that looks at the desktop session and chooses how dictation reaches it: the
// hotkey sources, the clipboard, the paste keys, the focused-window lookup and the input-method
// path. The session is detected by the caller once and handed in; what was chosen is published as
// typed capabilities that the settings page, the permission probe and the log read.
//
// In a Wayland session each service the compositor's protocols allow speaks Wayland over our own
// connection; in an X11 session the X11 ones are used. A Wayland session never falls back to XTest
// keys, not even when its compositor cannot be reached: they would reach X clients only and report
// a paste into a native window as done.
class DesktopBackends final {
public:
    // Paste keys made elsewhere (the desktop portal's keyboard), for a Wayland compositor that gives
    // us no virtual keyboard; without it such a session posts none. Handed what was chosen so far,
    // the desktop's way with the portal's keyboard among it.
    using KeysFactory = std::function<std::unique_ptr<KeystrokePoster>(const DesktopCapabilities&)>;

    struct Hotkeys {
        // Whether the GlobalShortcuts portal is asked in a Wayland session (tests of the insertion
        // side leave it out); it is never asked in an X11 session.
        bool portal = true;
    };

    // accessibilityEventHoldBack: the accessibility bus's reports are taken in that much later
    // (a stand-in for a lagging bus, in tests).
    DesktopBackends(const DesktopSession& session, DiagnosticLog& log, Hotkeys hotkeys,
                    KeysFactory keysWithoutVirtualKeyboard = {},
                    std::chrono::milliseconds accessibilityEventHoldBack = std::chrono::milliseconds(0));
    ~DesktopBackends();
    DesktopBackends(const DesktopBackends&) = delete;
    DesktopBackends& operator=(const DesktopBackends&) = delete;

    const DesktopCapabilities& capabilities() const { return m_capabilities; }

    ClipboardWriter& clipboard() { return *m_clipboard; }
    KeystrokePoster& keystrokes() { return *m_keystrokes; }
    const ActiveWindowClass& activeWindow() const { return *m_activeWindow; }
    InputMethodInserter& inputMethod() { return *m_inputMethod; }

    // Every hotkey source of this session seen as one: the keyboard, the control commands and, in a
    // Wayland session, the GlobalShortcuts portal. Its report says what each of them can hear.
    CompositeHotkeySource& hotkeys() { return *m_hotkeys; }
    const CompositeHotkeySource& hotkeys() const { return *m_hotkeys; }
    ControlHotkeySource& controlCommands() { return *m_control; }
    // Calls changed, on receiver's thread while receiver lives, whenever a hotkey source's answer
    // comes later than start() (the desktop bound the portal's shortcut, refused it, or changed its key).
    void onHotkeyAnswer(QObject* receiver, std::function<void()> changed);

private:
    void chooseInsertion(const DesktopSession& session, DiagnosticLog& log, KeysFactory keysWithoutVirtualKeyboard,
                         std::chrono::milliseconds accessibilityEventHoldBack);

    DesktopCapabilities m_capabilities;
    // Declared first: destroyed last, after every object that lives on it.
    std::unique_ptr<WaylandConnection> m_connection;
    std::unique_ptr<ClipboardWriter> m_clipboard;
    std::unique_ptr<KeystrokePoster> m_keystrokes;
    std::unique_ptr<ActiveWindowClass> m_activeWindow;
    std::unique_ptr<InputMethodInserter> m_inputMethod;
    std::unique_ptr<HotkeyMonitor> m_keyboard;
    std::unique_ptr<ControlHotkeySource> m_control;
    std::unique_ptr<PortalGlobalShortcutsSource> m_portal;
    // Declared last: destroyed first, while the sources it listens to still exist.
    std::unique_ptr<CompositeHotkeySource> m_hotkeys;
};
