#include "main/DesktopBackends.h"

#include "accessibility/AccessibleActiveWindow.h"
#include "app/CompositeHotkeySource.h"
#include "app/DiagnosticLog.h"
#include "control/ControlHotkeySource.h"
#include "hotkey/HotkeyMonitor.h"
#include "insert/InputMethodInserter.h"
#include "insert/QtClipboardWriter.h"
#include "insert/X11ActiveWindowClass.h"
#include "insert/XTestKeystrokePoster.h"
#include "portal/PortalGlobalShortcutsSource.h"
#include "portal/PortalRequest.h"
#include "wayland/WaylandActiveWindowClass.h"
#include "wayland/WaylandClipboardWriter.h"
#include "wayland/WaylandConnection.h"
#include "wayland/WaylandKeystrokePoster.h"

#include <QDBusConnection>
#include <QGuiApplication>

namespace {

// The compositor does not say which window is in front: every paste takes the plain strategy.
class UnknownActiveWindow final : public ActiveWindowClass {
public:
    WindowIdentity activeWindow() const override { return {}; }
};

// A Wayland session whose compositor we cannot reach: the text still goes on the clipboard, and
// every paste is reported as not posted.
class UnreachableCompositorKeys final : public KeystrokePoster {
public:
    bool canPost() const override { return true; }
    bool postPaste(bool) override { return false; }
};

DesktopCapabilities::Session sessionOf(const DesktopSession& session)
{
    switch (session.kind) {
    case DesktopSession::Kind::X11:
        return DesktopCapabilities::Session::X11;
    case DesktopSession::Kind::Wayland:
        return DesktopCapabilities::Session::Wayland;
    case DesktopSession::Kind::Unknown:
        break;
    }
    return DesktopCapabilities::Session::Unknown;
}

bool isGnome(const DesktopSession& session)
{
    return session.compositor.compare(QLatin1String("GNOME"), Qt::CaseInsensitive) == 0;
}

} // namespace

DesktopBackends::DesktopBackends(const DesktopSession& session, DiagnosticLog& log, Hotkeys hotkeys,
                                 KeysFactory keysWithoutVirtualKeyboard,
                                 std::chrono::milliseconds accessibilityEventHoldBack)
{
    m_capabilities.session = sessionOf(session);
    m_capabilities.compositor = session.compositor;
    log.write(QStringLiteral("desktop %1").arg(session.describe()));
    chooseInsertion(session, log, std::move(keysWithoutVirtualKeyboard), accessibilityEventHoldBack);
    m_inputMethod = std::make_unique<InputMethodInserter>();

    m_keyboard = std::make_unique<HotkeyMonitor>(log);
    m_control = std::make_unique<ControlHotkeySource>();
    m_hotkeys = std::make_unique<CompositeHotkeySource>();
    // The keyboard first: the settings page's hotkey messages are about it.
    m_hotkeys->addKeyboard(*m_keyboard);
    m_hotkeys->add(HotkeySourceKind::ControlCommands, *m_control);
    // The portals are a Wayland session's way to global keys; an X11 session never asks them.
    if (session.isWayland() && hotkeys.portal) {
        // Portals want to know who calls before the first call.
        Portal::registerHostApp(QDBusConnection::sessionBus(), QGuiApplication::desktopFileName());
        m_portal = std::make_unique<PortalGlobalShortcutsSource>(QDBusConnection::sessionBus(), log);
        m_hotkeys->add(HotkeySourceKind::GlobalShortcutsPortal, *m_portal);
        m_capabilities.globalShortcutsPortal = true;
    }
}

void DesktopBackends::onHotkeyAnswer(QObject* receiver, std::function<void()> changed)
{
    if (!m_portal) {
        return;
    }
    QObject::connect(m_portal.get(), &PortalGlobalShortcutsSource::stateChanged, receiver, [changed] { changed(); });
    QObject::connect(m_portal.get(), &PortalGlobalShortcutsSource::triggerChanged, receiver, [changed] { changed(); });
}

void DesktopBackends::chooseInsertion(const DesktopSession& session, DiagnosticLog& log,
                                      KeysFactory keysWithoutVirtualKeyboard,
                                      std::chrono::milliseconds accessibilityEventHoldBack)
{
    using Caps = DesktopCapabilities;
    if (!session.isWayland()) {
        m_clipboard = std::make_unique<QtClipboardWriter>();
        m_keystrokes = std::make_unique<XTestKeystrokePoster>();
        m_activeWindow = std::make_unique<X11ActiveWindowClass>();
        m_capabilities.clipboard = Caps::Clipboard::Qt;
        m_capabilities.pasteKeys = Caps::PasteKeys::XTest;
        m_capabilities.focusedWindow = Caps::FocusedWindow::X11;
        log.write(QStringLiteral("insertion %1").arg(m_capabilities.insertionLogLine()));
        return;
    }
    m_connection = std::make_unique<WaylandConnection>();
    if (!m_connection->open(session.waylandDisplay.toLocal8Bit())) {
        m_connection.reset();
        // XTest keys would reach X clients only and report a paste into any other window as done.
        m_clipboard = std::make_unique<QtClipboardWriter>();
        m_keystrokes = std::make_unique<UnreachableCompositorKeys>();
        m_activeWindow = std::make_unique<UnknownActiveWindow>();
        m_capabilities.clipboard = Caps::Clipboard::Qt;
        m_capabilities.pasteKeys = Caps::PasteKeys::None;
        m_capabilities.focusedWindow = Caps::FocusedWindow::Unknown;
        log.write(QStringLiteral("wayland connection failed"));
        log.write(QStringLiteral("insertion %1").arg(m_capabilities.insertionLogLine()));
        return;
    }
    const WaylandProtocols protocols = m_connection->protocols();
    log.write(QStringLiteral("wayland protocols %1").arg(protocols.describe()));
    if (protocols.canSetClipboard()) {
        m_clipboard = std::make_unique<WaylandClipboardWriter>(*m_connection);
        m_capabilities.clipboard = Caps::Clipboard::DataControl;
    } else {
        // Through XWayland or Qt's own Wayland clipboard: readers see it only where the
        // compositor passes it on, and the paste checks that it still holds the text.
        m_clipboard = std::make_unique<QtClipboardWriter>();
        m_capabilities.clipboard = Caps::Clipboard::Qt;
    }
    if (!protocols.canPostKeys() && keysWithoutVirtualKeyboard) {
        m_capabilities.pasteKeys = Caps::PasteKeys::RemoteDesktopPortal;
        // GNOME 43 puts its dialog up for every session and Mutter drops a new session's first key.
        if (isGnome(session)) {
            m_capabilities.pasteKeysQuestion = Caps::PasteKeysQuestion::GnomeEverySession;
            m_capabilities.pasteKeysLoseFirstKey = true;
        }
        m_keystrokes = keysWithoutVirtualKeyboard(m_capabilities);
    } else {
        m_keystrokes = std::make_unique<WaylandKeystrokePoster>(*m_connection);
        m_capabilities.pasteKeys = protocols.canPostKeys() ? Caps::PasteKeys::VirtualKeyboard : Caps::PasteKeys::None;
    }
    if (protocols.canTellActiveWindow()) {
        m_activeWindow = std::make_unique<WaylandActiveWindowClass>(*m_connection);
        m_capabilities.focusedWindow = Caps::FocusedWindow::ForeignToplevel;
    } else {
        // GNOME and KDE tell no client which window is in front; their programs tell the
        // accessibility bus. Unknown until the bus has said so.
        AtspiFocusTracker::Deadlines deadlines;
        deadlines.eventHoldBack = accessibilityEventHoldBack;
        m_activeWindow = std::make_unique<AccessibleActiveWindow>(log, deadlines);
        m_capabilities.focusedWindow = Caps::FocusedWindow::Accessibility;
    }
    log.write(QStringLiteral("insertion %1").arg(m_capabilities.insertionLogLine()));
}

DesktopBackends::~DesktopBackends()
{
    // The composite goes before its sources; the services hold objects on the connection and go
    // before it.
    m_hotkeys.reset();
    m_portal.reset();
    m_control.reset();
    m_keyboard.reset();
    m_activeWindow.reset();
    m_keystrokes.reset();
    m_clipboard.reset();
}
