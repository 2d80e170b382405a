#pragma once

#include "app/KeystrokePoster.h"
#include "portal/PortalSession.h"

#include <QDBusConnection>
#include <QElapsedTimer>
#include <QObject>

class DiagnosticLog;
class QSettings;

// Paste keys through the desktop's RemoteDesktop portal keyboard, for Wayland compositors that
// give ordinary clients no virtual keyboard (GNOME, KDE). The session asks for the keyboard only
// and to be remembered (persist_mode 2); the restore token the desktop hands back is kept in the
// settings so the user consents once. The token is never logged. Until the session has started,
// canPost() and postPaste() are false. A session the desktop closes is reopened with the stored
// permission, at most once a minute, so a desktop that keeps closing it is not pestered.
class PortalRemoteDesktopKeys final : public QObject, public KeystrokePoster {
    Q_OBJECT

public:
    static constexpr char interfaceName[] = "org.freedesktop.portal.RemoteDesktop";
    static constexpr char restoreTokenKey[] = "remoteDesktopRestoreToken";
    // Longer tokens than this are not stored: no portal sends one, and the settings file stays small.
    static constexpr qsizetype maxTokenLength = 512;

    PortalRemoteDesktopKeys(QDBusConnection bus, QSettings& settings, DiagnosticLog& log,
                            Portal::Deadlines deadlines = {}, QObject* parent = nullptr);
    ~PortalRemoteDesktopKeys() override;

    // Opens the session unless one is open or being opened; the outcome arrives later.
    void start();

    bool canPost() const override { return m_state == State::Started; }
    bool postPaste(bool withShift) override;

    enum class State { Idle, Starting, Started, Refused, Failed };
    State state() const { return m_state; }

Q_SIGNALS:
    void stateChanged(PortalRemoteDesktopKeys::State state);

private:
    void setState(State state);
    void fail(const QString& why, State state = State::Failed);
    void selectDevices();
    void startSession();
    void onSessionClosed();
    bool postKeysym(int keysym, bool pressed);

    QDBusConnection m_bus;
    QSettings& m_settings;
    DiagnosticLog& m_log;
    const Portal::Deadlines m_deadlines;
    State m_state = State::Idle;
    PortalSession m_session;
    // When the session was last reopened after the desktop closed it.
    QElapsedTimer m_lastReopen;
};
