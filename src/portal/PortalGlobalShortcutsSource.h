#pragma once

#include "app/HotkeySource.h"
#include "portal/PortalSession.h"
#include "portal/PortalShortcut.h"

#include <QDBusConnection>
#include <QObject>
#include <optional>

class DiagnosticLog;
class QDBusMessage;

// The recording shortcut through the desktop's GlobalShortcuts portal (GNOME 48+, KDE Plasma),
// for Wayland sessions where no other program sees the keyboard. start() opens a session and binds
// one shortcut; the desktop asks the user once and may let them pick another trigger. Activated is
// a press, Deactivated a release. Every exchange is asynchronous with a deadline; a refusal is
// logged and not asked again until the hotkey choice changes. Escape is not seen here. Activations
// are reported as they arrive; the composite drops repeats and queues the rest.
class PortalGlobalShortcutsSource final : public QObject, public HotkeySource {
    Q_OBJECT

public:
    static constexpr char shortcutId[] = "dictate";
    static constexpr char interfaceName[] = "org.freedesktop.portal.GlobalShortcuts";

    // Made only where the portal is to be asked (a Wayland session).
    PortalGlobalShortcutsSource(QDBusConnection bus, DiagnosticLog& log, Portal::Deadlines deadlines = {},
                                QObject* parent = nullptr);
    ~PortalGlobalShortcutsSource() override;

    void setSink(Sink sink) override { m_sink = std::move(sink); }
    // Pending while a session is being set up, Listening once bound; the outcome arrives later.
    // Unavailable at once for a choice the user refused before.
    Status start(HotkeyChoice choice) override;
    void stop() override;
    Status status() const override;
    // While bound: the key the desktop named, and whether another shortcut holds it.
    HotkeyBinding binding() const override;

    enum class State { Idle, Creating, Binding, Bound, Refused, Failed };
    State state() const { return m_state; }
    // The key the desktop says it bound ("Meta+Shift+Space"), cleaned; "" while it said none.
    QString trigger() const { return m_trigger; }
    // The desktop registered the shortcut but gave it no key (another shortcut holds it): bound,
    // yet nothing will ever fire until the user picks a key in the desktop's settings.
    bool triggerTaken() const { return m_triggerTaken; }

Q_SIGNALS:
    // Every change of state(), for whoever waits on the outcome.
    void stateChanged(PortalGlobalShortcutsSource::State state);
    // trigger() or triggerTaken() changed.
    void triggerChanged();

private Q_SLOTS:
    void onActivated(const QDBusMessage& message);
    void onDeactivated(const QDBusMessage& message);
    void onShortcutsChanged(const QDBusMessage& message);

private:
    void setState(State state);
    QList<PortalShortcut> askedShortcuts() const;
    void createSession();
    void bindShortcuts();
    void setTrigger(const QString& trigger, bool taken);
    void checkKeyWithKde();
    void onSessionClosed();
    void watchPortal(bool watch);
    // The shortcut id of an Activated/Deactivated of our session, or nothing for anyone else's.
    std::optional<QString> ourShortcut(const QDBusMessage& message) const;
    void report(Signal signal) const;

    QDBusConnection m_bus;
    DiagnosticLog& m_log;
    const Portal::Deadlines m_deadlines;
    Sink m_sink;
    HotkeyChoice m_choice = HotkeyChoice::SuperShiftSpace;
    // The choice the current session (or the refusal) belongs to.
    std::optional<HotkeyChoice> m_sessionChoice;
    State m_state = State::Idle;
    // Changes with every session started or stopped: late answers about an earlier one are dropped.
    quint64 m_sessionSerial = 0;
    PortalSession m_session;
    bool m_watchingPortal = false;
    // What CreateSession's answer said was bound (KDE 5.27 says it there only).
    QString m_createdTrigger;
    QString m_trigger;
    bool m_triggerTaken = false;
};
