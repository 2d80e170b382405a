#include "wayland/InsertionBackends.h"

#include "app/DiagnosticLog.h"
#include "insert/QtClipboardWriter.h"
#include "insert/X11ActiveWindowClass.h"
#include "insert/XTestKeystrokePoster.h"
#include "wayland/WaylandActiveWindowClass.h"
#include "wayland/WaylandClipboardWriter.h"
#include "wayland/WaylandConnection.h"
#include "wayland/WaylandKeystrokePoster.h"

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

} // namespace

InsertionBackends::InsertionBackends(const DesktopSession& session, DiagnosticLog& log,
                                     KeysFactory keysWithoutVirtualKeyboard)
{
    log.write(QStringLiteral("desktop %1").arg(session.describe()));
    if (session.isWayland()) {
        m_connection = std::make_unique<WaylandConnection>();
        if (!m_connection->open(session.waylandDisplay.toLocal8Bit())) {
            m_connection.reset();
            // XTest keys would reach X clients only and report a paste into any other window as done.
            m_clipboard = std::make_unique<QtClipboardWriter>();
            m_keystrokes = std::make_unique<UnreachableCompositorKeys>();
            m_activeWindow = std::make_unique<UnknownActiveWindow>();
            m_description = QStringLiteral("clipboard=qt keys=none window=unknown");
            log.write(QStringLiteral("wayland connection failed"));
        }
    }
    if (m_clipboard) {
        // Chosen above.
    } else if (m_connection) {
        const WaylandProtocols protocols = m_connection->protocols();
        log.write(QStringLiteral("wayland protocols %1").arg(protocols.describe()));
        QStringList chosen;
        if (protocols.canSetClipboard()) {
            m_clipboard = std::make_unique<WaylandClipboardWriter>(*m_connection);
            chosen << QStringLiteral("clipboard=data-control");
        } else {
            // Through XWayland or Qt's own Wayland clipboard: readers see it only where the
            // compositor passes it on, and the paste checks that it still holds the text.
            m_clipboard = std::make_unique<QtClipboardWriter>();
            chosen << QStringLiteral("clipboard=qt");
        }
        if (!protocols.canPostKeys() && keysWithoutVirtualKeyboard) {
            m_keystrokes = keysWithoutVirtualKeyboard();
            chosen << QStringLiteral("keys=remote-desktop-portal");
        } else {
            m_keystrokes = std::make_unique<WaylandKeystrokePoster>(*m_connection);
            chosen << (protocols.canPostKeys() ? QStringLiteral("keys=virtual-keyboard") : QStringLiteral("keys=none"));
        }
        if (protocols.canTellActiveWindow()) {
            m_activeWindow = std::make_unique<WaylandActiveWindowClass>(*m_connection);
            chosen << QStringLiteral("window=foreign-toplevel");
        } else {
            m_activeWindow = std::make_unique<UnknownActiveWindow>();
            chosen << QStringLiteral("window=unknown");
        }
        m_description = chosen.join(QLatin1Char(' '));
    } else {
        m_clipboard = std::make_unique<QtClipboardWriter>();
        m_keystrokes = std::make_unique<XTestKeystrokePoster>();
        m_activeWindow = std::make_unique<X11ActiveWindowClass>();
        m_description = QStringLiteral("clipboard=qt keys=xtest window=x11");
    }
    log.write(QStringLiteral("insertion %1").arg(m_description));
}

InsertionBackends::~InsertionBackends()
{
    // The services hold objects on the connection: they go before it.
    m_activeWindow.reset();
    m_keystrokes.reset();
    m_clipboard.reset();
}
