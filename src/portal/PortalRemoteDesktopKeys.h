#pragma once

#include "app/KeystrokePoster.h"
#include "portal/PortalSession.h"

#include <QDBusConnection>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <atomic>
#include <chrono>
#include <utility>

class DiagnosticLog;
class QSettings;

// How the desktop behind the RemoteDesktop portal is handled.
struct RemoteDesktopKeysPolicy {
    // The desktop asks the user for every new session (GNOME 43).
    bool asksEverySession = false;
    // A new session loses its first key (GNOME 43): a lone Control tap goes first, and the
    // real keys wait this long after it.
    bool warmUpKey = false;
    std::chrono::milliseconds warmUp{300};
    // An answer "other" that comes sooner than a person could have answered (KDE's portal
    // before it has learnt the screens) is asked again after retryDelay, a few times.
    std::chrono::milliseconds quickAnswer{1000};
    std::chrono::milliseconds retryDelay{1000};
    int retries = 3;
};

// Paste keys through the desktop's RemoteDesktop portal keyboard, for Wayland compositors that
// give ordinary clients no virtual keyboard (GNOME, KDE). The session asks for the keyboard only
// and to be remembered (persist_mode 2); a restore token the desktop hands back is kept in the
// settings so the user consents once. The token is never logged. Until the session has started,
// canPost() and postPaste() are false and unavailableReason() says why. A started session is kept
// for the life of the program.
//
// Where the desktop asks the user for every session (GNOME 43 gives no token back), a session is
// opened only when start() is called at a moment the user expects the question, never behind their
// back: not when the desktop closed it, not in the middle of a paste. Elsewhere a session the
// desktop closes is reopened with the stored permission, at most once a minute.
class PortalRemoteDesktopKeys final : public QObject, public KeystrokePoster {
    Q_OBJECT

public:
    static constexpr char interfaceName[] = "org.freedesktop.portal.RemoteDesktop";
    static constexpr char restoreTokenKey[] = "remoteDesktopRestoreToken";
    // Longer tokens than this are not stored: no portal sends one, and the settings file stays small.
    static constexpr qsizetype maxTokenLength = 512;

    using Policy = RemoteDesktopKeysPolicy;

    PortalRemoteDesktopKeys(QDBusConnection bus, QSettings& settings, DiagnosticLog& log, Policy policy = {},
                            Portal::Deadlines deadlines = {}, QObject* parent = nullptr);
    ~PortalRemoteDesktopKeys() override;

    // Opens the session unless one is open or being opened; the outcome arrives later.
    void start();

    // Safe to ask from any thread (the permission probe asks from its own).
    bool canPost() const override { return m_state.load() == State::Started; }
    QString unavailableReason() const override;
    bool postPaste(bool withShift) override;
    bool keysInFlight() const override { return m_keyInFlight || !m_keys.isEmpty(); }

    enum class State { Idle, Starting, Started, Refused, Failed };
    State state() const { return m_state.load(); }
    // The desktop closed the session and, as it would ask again, it was left closed.
    bool closedByDesktop() const { return m_closedByDesktop; }
    const Policy& policy() const { return m_policy; }

Q_SIGNALS:
    void stateChanged(PortalRemoteDesktopKeys::State state);

private:
    void setState(State state);
    void fail(const QString& why, State state = State::Failed);
    // A quick "other" answer: tried again later, a few times; false once the tries are spent.
    bool retryQuickOther(const QString& step);
    void openSession();
    void selectDevices();
    void startSession();
    void warmUp();
    void onSessionClosed();
    // Queues a key; the queue goes out one key at a time.
    void postKeysym(int keysym, bool pressed);
    void sendNextKey();

    QDBusConnection m_bus;
    QSettings& m_settings;
    DiagnosticLog& m_log;
    const Policy m_policy;
    const Portal::Deadlines m_deadlines;
    std::atomic<State> m_state{State::Idle};
    PortalSession m_session;
    bool m_closedByDesktop = false;
    // When the session was last reopened after the desktop closed it.
    QElapsedTimer m_lastReopen;
    // Since the current request went out, and how often a quick "other" was tried again.
    QElapsedTimer m_asked;
    int m_retried = 0;
    // Ends a warm-up or a retry still pending when the session goes.
    quint64 m_generation = 0;
    // Keys waiting for the portal to answer the one before.
    QList<std::pair<int, bool>> m_keys;
    bool m_keyInFlight = false;
};
