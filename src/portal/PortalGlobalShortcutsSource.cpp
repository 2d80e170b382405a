/*
 * Gets a global recording hotkey from the desktop portal and passes its presses and releases to
 * the sink. start() watches the portal's signals and opens a session; the session's answer leads
 * to BindShortcuts, and that answer to the Bound state, in which key signals are accepted. Once
 * bound, kglobalaccel is asked whether the key was really given. m_state drives status() and
 * binding(), while m_sessionSerial lets late kglobalaccel answers be recognised and dropped. A
 * refusal is remembered for the hotkey it was given for until stop() clears it.
 */
#include "portal/PortalGlobalShortcutsSource.h"

#include "app/DiagnosticLog.h"
#include "app/OutsideText.h"
#include "portal/PortalShortcut.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <algorithm>

namespace {

// Also the last part of the id under which checkKeyWithKde looks the entry up, so the portal and
// that lookup must use the same text.
const QString description = QStringLiteral("声笺输入法：录音");
// The same session name on every run: KDE Plasma 5.27 keeps a session's shortcuts (and the key
// the user gave them) under it, and a name of its own on each run left the key with the first
// run's entry, so later runs got none.
const QString sessionToken = QStringLiteral("voxmere");

const QString kglobalaccelService = QStringLiteral("org.kde.kglobalaccel");
const QString kglobalaccelPath = QStringLiteral("/kglobalaccel");
const QString kglobalaccelInterface = QStringLiteral("org.kde.KGlobalAccel");

} // namespace

// The bus argument has been moved from by the time the session is built, so the session takes
// m_bus. That needs m_bus to be declared before m_session in the class.
PortalGlobalShortcutsSource::PortalGlobalShortcutsSource(QDBusConnection bus, DiagnosticLog& log,
                                                         Portal::Deadlines deadlines, QObject* parent)
    : QObject(parent)
    , m_bus(std::move(bus))
    , m_log(log)
    , m_deadlines(deadlines)
    , m_session(m_bus, QString::fromLatin1(interfaceName), deadlines)
{
    PortalShortcuts::registerTypes();
    connect(&m_session, &PortalSession::closedByDesktop, this, &PortalGlobalShortcutsSource::onSessionClosed);
}

PortalGlobalShortcutsSource::~PortalGlobalShortcutsSource()
{
    // Unless the source is already idle, this still emits stateChanged(Idle) during destruction.
    stop();
}

HotkeySource::Status PortalGlobalShortcutsSource::start(HotkeyChoice choice)
{
    m_choice = choice;
    // m_sessionChoice is empty before the first start and after stop(), and then equals no choice.
    // A start after stop() therefore opens a new session, even if the last one was refused.
    const bool sameChoice = m_sessionChoice == m_choice;
    // A start for the same hotkey leaves a session that is under way or bound alone. Failed is not
    // listed here or below, so starting again after a failure tries anew.
    if (sameChoice && (m_state == State::Creating || m_state == State::Binding || m_state == State::Bound)) {
        return status();
    }
    if (sameChoice && m_state == State::Refused) {
        // Asking again on every start would put the consent dialog up in a loop.
        m_log.write(QStringLiteral("global shortcuts portal: refused before; not asking again for this hotkey"));
        return status();
    }
    // stop() clears m_sessionChoice and ends the signal watch, so both are set up after it.
    // Watching begins before the session exists, so the first key press after binding is not
    // missed.
    stop();
    watchPortal(true);
    m_sessionChoice = m_choice;
    if (HotkeyChoices::isSingleModifier(m_choice)) {
        m_log.write(QStringLiteral("global shortcuts portal: a lone modifier cannot be bound; asking for %1 instead")
                        .arg(PortalShortcuts::preferredTrigger(m_choice)));
    }
    createSession();
    return status();
}

HotkeySource::Status PortalGlobalShortcutsSource::status() const
{
    switch (m_state) {
    case State::Idle:
        break;
    case State::Creating:
    case State::Binding:
        return Status::Pending;
    case State::Bound:
        return Status::Listening;
    // Callers see a refusal and a failure alike; the difference matters to start(), which retries
    // only the failure.
    case State::Refused:
    case State::Failed:
        return Status::Unavailable;
    }
    return Status::Stopped;
}

HotkeyBinding PortalGlobalShortcutsSource::binding() const
{
    // m_trigger keeps its last text after stop() or the loss of a session, so the state decides
    // whether it still means anything.
    if (m_state != State::Bound) {
        return {};
    }
    return {m_trigger, m_triggerTaken};
}

void PortalGlobalShortcutsSource::stop()
{
    // Makes kglobalaccel answers still on their way count as belonging to an old session.
    ++m_sessionSerial;
    m_session.close();
    watchPortal(false);
    m_sessionChoice.reset();
    if (m_state != State::Idle) {
        setState(State::Idle);
    }
}

void PortalGlobalShortcutsSource::setState(State state)
{
    // Stored before the signal, so a slot that calls status() sees the new state. There is no
    // check for an unchanged state: each call emits.
    m_state = state;
    Q_EMIT stateChanged(state);
}

// CreateSession and BindShortcuts both take their list from here, so the two requests ask for the
// same id, description and trigger.
QList<PortalShortcut> PortalGlobalShortcutsSource::askedShortcuts() const
{
    return {{QString::fromLatin1(shortcutId),
             {{QStringLiteral("description"), description},
              {QStringLiteral("preferred_trigger"), PortalShortcuts::preferredTrigger(m_choice)}}}};
}

void PortalGlobalShortcutsSource::createSession()
{
    ++m_sessionSerial;
    setState(State::Creating);
    // Drops the previous session's trigger, and its taken flag, before the new answer comes.
    setTrigger({}, false);
    // KDE Plasma 5.27 binds only the shortcuts CreateSession carries and ignores BindShortcuts'
    // list; newer portals read BindShortcuts. Both get them.
    m_session.open(
        [this](const PortalSession::Opened& opened) {
            if (opened.kind == PortalSession::Opened::Kind::Open) {
                const std::optional<QList<PortalShortcut>> bound =
                    PortalShortcuts::fromVariant(opened.results.value(QStringLiteral("shortcuts")));
                // Overwritten for each opened session, with an empty string when no list can be
                // read, so a trigger from an earlier session cannot turn up in bindShortcuts.
                m_createdTrigger =
                    bound ? PortalShortcuts::triggerDescription(*bound, QString::fromLatin1(shortcutId)) : QString();
                bindShortcuts();
                return;
            }
            m_log.write(opened.kind == PortalSession::Opened::Kind::Failed
                            ? QStringLiteral("global shortcuts portal unavailable: ") + opened.why
                            : QStringLiteral("global shortcuts portal: ") + opened.why);
            // Refused keeps start() from asking again for this hotkey; Failed leaves a later
            // start() free to try.
            setState(opened.kind == PortalSession::Opened::Kind::Refused ? State::Refused : State::Failed);
        },
        {{QStringLiteral("shortcuts"), QVariant::fromValue(askedShortcuts())}}, sessionToken);
}

void PortalGlobalShortcutsSource::bindShortcuts()
{
    // Runs from the session's open callback, since binding needs an open session. The three
    // endings without success close that session before the new state is announced.
    setState(State::Binding);
    m_session.request(QStringLiteral("BindShortcuts"), {QVariant::fromValue(askedShortcuts()), QString()}, {},
                      [this](const PortalRequest::Outcome& outcome) {
                          switch (outcome.kind) {
                          case PortalRequest::Outcome::Kind::Success:
                              break;
                          case PortalRequest::Outcome::Kind::Cancelled:
                              m_log.write(QStringLiteral("global shortcuts portal: the user declined the shortcut"));
                              m_session.close();
                              setState(State::Refused);
                              return;
                          // Not counted as the user's refusal, so the state becomes Failed and the
                          // same hotkey can be tried again.
                          case PortalRequest::Outcome::Kind::Other:
                              m_log.write(QStringLiteral("global shortcuts portal: binding ended without a shortcut"));
                              m_session.close();
                              setState(State::Failed);
                              return;
                          case PortalRequest::Outcome::Kind::Failed:
                              m_log.write(
                                  QStringLiteral("global shortcuts portal: binding failed: %1").arg(outcome.error));
                              m_session.close();
                              setState(State::Failed);
                              return;
                          }
                          const std::optional<QList<PortalShortcut>> bound =
                              PortalShortcuts::fromVariant(outcome.results.value(QStringLiteral("shortcuts")));
                          QString described;
                          if (bound) {
                              described = PortalShortcuts::triggerDescription(*bound, QString::fromLatin1(shortcutId));
                          }
                          // KDE 5.27 answers BindShortcuts with an empty list: its word came with the session.
                          if (described.isEmpty()) {
                              described = m_createdTrigger;
                          }
                          m_log.write(QStringLiteral("global shortcuts portal: bound, trigger %1")
                                          .arg(described.isEmpty() ? QStringLiteral("not described") : described));
                          // The trigger is set before the state, so a slot that reads binding() on
                          // stateChanged(Bound) gets the new text. While triggerChanged is being
                          // emitted here, binding() is still empty because the state is Binding.
                          setTrigger(described, false);
                          setState(State::Bound);
                          // Must follow the change to Bound, because the check drops its answers
                          // in any other state.
                          checkKeyWithKde();
                      });
}

void PortalGlobalShortcutsSource::setTrigger(const QString& trigger, bool taken)
{
    // Callers may pass the current values again; listeners hear only of a real change in the text
    // or the flag.
    if (trigger == m_trigger && taken == m_triggerTaken) {
        return;
    }
    m_trigger = trigger;
    m_triggerTaken = taken;
    Q_EMIT triggerChanged();
}

// Makes two calls in turn: getComponent shows whether kglobalaccel knows our session's name, then
// shortcut reads the keys of our entry. Only the success of the first counts, not the path it
// returns. An error in either leaves the trigger as the portal gave it.
void PortalGlobalShortcutsSource::checkKeyWithKde()
{
    // KDE's portal names the trigger asked for even when another shortcut already holds that key
    // and the entry got none; kglobalaccel, which KDE's portal binds through, knows. Elsewhere (no
    // kglobalaccel, or no entry under our session's name) the portal's word stands.
    // The session's name is the same on every run, so its handle cannot tell an old answer apart.
    const quint64 serial = m_sessionSerial;
    QDBusMessage component = QDBusMessage::createMethodCall(kglobalaccelService, kglobalaccelPath,
                                                            kglobalaccelInterface, QStringLiteral("getComponent"));
    component.setArguments({sessionToken});
    // Without this, the call could make the bus start kglobalaccel on a desktop that does not run
    // it; now it simply fails there.
    component.setAutoStartService(false);
    auto* found =
        new QDBusPendingCallWatcher(m_bus.asyncCall(component, static_cast<int>(m_deadlines.call.count())), this);
    connect(found, &QDBusPendingCallWatcher::finished, this, [this, serial](QDBusPendingCallWatcher* done) {
        // Scheduled before the checks, so the watcher is freed on each way out.
        done->deleteLater();
        // If the check began with serial 3 and the user then picks another hotkey, stop() makes it
        // 4 and createSession() 5. The old answer is dropped even if the new session is already
        // bound.
        if (done->isError() || m_sessionSerial != serial || m_state != State::Bound) {
            return;
        }
        QDBusMessage keys = QDBusMessage::createMethodCall(kglobalaccelService, kglobalaccelPath, kglobalaccelInterface,
                                                           QStringLiteral("shortcut"));
        // KGlobalAccel names an action by four strings: component, action, and a readable name for
        // each. The session name stands for the component in both places.
        keys.setArguments({QStringList{sessionToken, QString::fromLatin1(shortcutId), sessionToken, description}});
        keys.setAutoStartService(false);
        auto* asked =
            new QDBusPendingCallWatcher(m_bus.asyncCall(keys, static_cast<int>(m_deadlines.call.count())), this);
        connect(asked, &QDBusPendingCallWatcher::finished, this, [this, serial](QDBusPendingCallWatcher* answer) {
            answer->deleteLater();
            // The typed reply also reports an error when the answer is not a list of integers, so
            // an answer of another shape changes nothing.
            const QDBusPendingReply<QList<int>> reply = *answer;
            if (reply.isError() || m_sessionSerial != serial || m_state != State::Bound) {
                return;
            }
            const QList<int> codes = reply.value();
            // One code other than 0 means the entry has a key: {0, 65} returns here, while {0} and
            // an empty list go on to mark the key as taken.
            if (std::any_of(codes.begin(), codes.end(), [](int code) { return code != 0; })) {
                return;
            }
            m_log.write(QStringLiteral("global shortcuts portal: KDE registered the shortcut without a key: "
                                       "another shortcut holds %1")
                            .arg(m_trigger.isEmpty() ? QStringLiteral("it") : m_trigger));
            // The text stays the same and only the flag changes, which is enough for setTrigger to
            // emit triggerChanged.
            setTrigger(m_trigger, true);
        });
    });
}

void PortalGlobalShortcutsSource::watchPortal(bool watch)
{
    // Keeps connects and disconnects paired: start() goes through stop() first, which may find
    // nothing being watched.
    if (watch == m_watchingPortal) {
        return;
    }
    m_watchingPortal = watch;
    const QString service = QString::fromLatin1(Portal::service);
    const QString path = QString::fromLatin1(Portal::objectPath);
    const QString interface = QString::fromLatin1(interfaceName);
    // Signal matching on the bus goes by slot signature; the slots check the arguments themselves.
    if (watch) {
        m_bus.connect(service, path, interface, QStringLiteral("Activated"), this, SLOT(onActivated(QDBusMessage)));
        m_bus.connect(service, path, interface, QStringLiteral("Deactivated"), this, SLOT(onDeactivated(QDBusMessage)));
        m_bus.connect(service, path, interface, QStringLiteral("ShortcutsChanged"), this,
                      SLOT(onShortcutsChanged(QDBusMessage)));
    } else {
        // Each disconnect must repeat the service, path, interface, name and slot of its connect,
        // or that match stays in place.
        m_bus.disconnect(service, path, interface, QStringLiteral("Activated"), this, SLOT(onActivated(QDBusMessage)));
        m_bus.disconnect(service, path, interface, QStringLiteral("Deactivated"), this,
                         SLOT(onDeactivated(QDBusMessage)));
        m_bus.disconnect(service, path, interface, QStringLiteral("ShortcutsChanged"), this,
                         SLOT(onShortcutsChanged(QDBusMessage)));
    }
}

// Gives the shortcut id of an Activated or Deactivated signal, or nothing if the signal is not for
// our bound session. The signature stands for session handle, shortcut id, 64-bit timestamp and
// options, so the reads by position below rely on it.
std::optional<QString> PortalGlobalShortcutsSource::ourShortcut(const QDBusMessage& message) const
{
    const QVariantList arguments = message.arguments();
    if (m_state != State::Bound || message.signature() != QLatin1String("osta{sv}") || arguments.size() != 4) {
        return std::nullopt;
    }
    // The bus match names no session, so the handle is what tells our signals from those of
    // another one.
    if (arguments.at(0).value<QDBusObjectPath>().path() != m_session.handle()) {
        return std::nullopt;
    }
    return arguments.at(1).toString();
}

void PortalGlobalShortcutsSource::onActivated(const QDBusMessage& message)
{
    const std::optional<QString> id = ourShortcut(message);
    if (!id) {
        return;
    }
    if (*id != QLatin1String(shortcutId)) {
        // The id comes from outside the program, so it goes through serviceWords before it reaches
        // the log.
        m_log.write(
            QStringLiteral("global shortcuts portal: ignored unknown shortcut %1").arg(OutsideText::serviceWords(*id)));
        return;
    }
    report(Signal::Pressed);
}

void PortalGlobalShortcutsSource::onDeactivated(const QDBusMessage& message)
{
    const std::optional<QString> id = ourShortcut(message);
    // An unknown id is passed over silently here; onActivated writes the log line for it.
    if (!id || *id != QLatin1String(shortcutId)) {
        return;
    }
    report(Signal::Released);
}

void PortalGlobalShortcutsSource::onShortcutsChanged(const QDBusMessage& message)
{
    const QVariantList arguments = message.arguments();
    // Needs an open session but not the Bound state, unlike the key signals, so a change that
    // arrives during binding is taken too.
    if (!m_session.isOpen() || arguments.size() != 2 ||
        arguments.at(0).value<QDBusObjectPath>().path() != m_session.handle()) {
        return;
    }
    const std::optional<QList<PortalShortcut>> shortcuts = PortalShortcuts::fromVariant(arguments.at(1));
    if (!shortcuts) {
        m_log.write(QStringLiteral("global shortcuts portal: ignored a malformed ShortcutsChanged"));
        return;
    }
    const QString trigger = PortalShortcuts::triggerDescription(*shortcuts, QString::fromLatin1(shortcutId));
    m_log.write(QStringLiteral("global shortcuts portal: trigger changed to %1")
                    .arg(trigger.isEmpty() ? QStringLiteral("none") : trigger));
    // The taken flag was found for the earlier trigger, so it is cleared along with it. An empty
    // trigger is stored as well and means the portal described none.
    setTrigger(trigger, false);
}

void PortalGlobalShortcutsSource::onSessionClosed()
{
    m_log.write(QStringLiteral("global shortcuts portal: the desktop closed the session"));
    // A key held when the session went will never be released: end that recording now.
    report(Signal::Released);
    // m_sessionChoice stays set, but Failed does not hold start() back, so the same hotkey can get
    // a new session.
    setState(State::Failed);
}

void PortalGlobalShortcutsSource::report(Signal signal) const
{
    // Signals that arrive while no sink is set are dropped, not kept for later.
    if (m_sink) {
        m_sink(signal);
    }
}
