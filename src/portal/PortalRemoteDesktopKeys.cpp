/*
 * Takes a session through a chain of portal requests, CreateSession, SelectDevices and Start, each
 * sent from the callback of the one before, and then types a paste chord through it. m_state is
 * the gate: a paste is queued only in Started, and a step that fails for good ends in fail(),
 * which closes the session. Timers capture m_generation and do nothing if it has moved on since,
 * so a retry or warm-up cannot act on a later session. Key events share one queue, and the reply
 * to each call sends the next.
 */
#include "portal/PortalRemoteDesktopKeys.h"

#include "app/DiagnosticLog.h"
#include "app/OutsideText.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QSettings>
#include <QTimer>

namespace {

// Used both as the types asked for and as a bit mask on the devices granted: a grant of 3 includes
// the keyboard, a grant of 2 does not.
constexpr uint keyboardDevice = 1;
// Remembered until the user revokes it.
constexpr uint persistUntilRevoked = 2;

// Measured from the last automatic reopening, not from the last time the session was closed.
constexpr qint64 reopenIntervalMs = 60000;

// X11 keysyms, which name symbols rather than physical keys; 0x0076 is the lower-case v, so Shift
// has to be sent as a key of its own.
constexpr int keysymControlL = 0xffe3;
constexpr int keysymShiftL = 0xffe1;
constexpr int keysymV = 0x0076;

// What we store and send back: printable ASCII of a sane length, nothing else.
bool isStorableToken(const QString& token)
{
    if (token.isEmpty() || token.size() > PortalRemoteDesktopKeys::maxTokenLength) {
        return false;
    }
    for (const QChar c : token) {
        // Space (0x20) and DEL (0x7f) lie just outside the range; a single character outside it
        // rejects the whole token.
        if (c.unicode() < 0x21 || c.unicode() > 0x7e) {
            return false;
        }
    }
    return true;
}

} // namespace

PortalRemoteDesktopKeys::PortalRemoteDesktopKeys(QDBusConnection bus, QSettings& settings, DiagnosticLog& log,
                                                 Policy policy, Portal::Deadlines deadlines, QObject* parent)
    : QObject(parent)
    , m_bus(std::move(bus))
    , m_settings(settings)
    , m_log(log)
    , m_policy(policy)
    , m_deadlines(deadlines)
    , m_session(m_bus, QString::fromLatin1(interfaceName), deadlines)
{
    // PortalSession emits this only for a Closed signal from the desktop, so the close() calls in
    // fail() and retryQuickOther() do not lead back into onSessionClosed().
    connect(&m_session, &PortalSession::closedByDesktop, this, &PortalRemoteDesktopKeys::onSessionClosed);
}

PortalRemoteDesktopKeys::~PortalRemoteDesktopKeys() = default;

// The state is stored before the signal goes out, so a slot that reads state() sees the new value.
// The signal is sent even when the state stays the same.
void PortalRemoteDesktopKeys::setState(State state)
{
    m_state = state;
    Q_EMIT stateChanged(state);
}

// The session is closed before the state changes: a slot on stateChanged may call start(), and a
// close() after that would tear down the new attempt. Raising the generation voids a retry or
// warm-up timer that is still running.
void PortalRemoteDesktopKeys::fail(const QString& why, State state)
{
    m_log.write(QStringLiteral("remote desktop portal: ") + why);
    ++m_generation;
    m_session.close();
    setState(state);
}

QString PortalRemoteDesktopKeys::unavailableReason() const
{
    const QString copied = QStringLiteral("文字已复制，可手动粘贴");
    const QString askAgain = QStringLiteral("；在设置页点击“申请所需权限”可重新允许自动粘贴。");
    switch (m_state.load()) {
    case State::Starting:
        return QStringLiteral("桌面还在询问是否允许模拟按键，") + copied + QStringLiteral("。");
    case State::Refused:
        return QStringLiteral("没有获得模拟按键的许可，") + copied + askAgain;
    case State::Idle:
        return m_closedByDesktop ? QStringLiteral("桌面已结束模拟按键的许可，") + copied + askAgain
                                 : QStringLiteral("还没有申请模拟按键的许可，") + copied + askAgain;
    // Both give an empty string; for Failed the cause has only gone to the log, through fail().
    case State::Started:
    case State::Failed:
        break;
    }
    return {};
}

void PortalRemoteDesktopKeys::start()
{
    // Idle, Refused and Failed all pass, so calling this again after a refusal asks the desktop
    // anew.
    if (m_state == State::Starting || m_state == State::Started) {
        return;
    }
    m_closedByDesktop = false;
    // The count covers a whole start(): quick answers to SelectDevices and to Start use up the
    // same tries.
    m_retried = 0;
    setState(State::Starting);
    openSession();
}

// True means a new attempt is scheduled and the caller must leave the state alone; false leaves
// the failure to the caller. With the default policy an answer after 200 ms is retried and one
// after 1000 ms is not, and the fourth quick answer finds m_retried at 3 and is given up.
bool PortalRemoteDesktopKeys::retryQuickOther(const QString& step)
{
    if (m_asked.elapsed() >= m_policy.quickAnswer.count() || m_retried >= m_policy.retries) {
        return false;
    }
    ++m_retried;
    m_log.write(QStringLiteral("remote desktop portal: %1 ended at once; asking again").arg(step));
    // The retry begins again at CreateSession, so the half-prepared session is dropped. The state
    // stays Starting, which makes start() a no-op during the delay.
    m_session.close();
    const quint64 generation = ++m_generation;
    QTimer::singleShot(m_policy.retryDelay, this, [this, generation] {
        if (generation == m_generation && m_state == State::Starting) {
            openSession();
        }
    });
    return true;
}

void PortalRemoteDesktopKeys::openSession()
{
    m_asked.start();
    m_session.open([this](const PortalSession::Opened& opened) {
        switch (opened.kind) {
        case PortalSession::Opened::Kind::Open:
            selectDevices();
            return;
        case PortalSession::Opened::Kind::Refused:
            fail(opened.why, State::Refused);
            return;
        // An "other" answer to CreateSession arrives here as well, because PortalSession reports
        // it as Failed; it is not retried.
        case PortalSession::Opened::Kind::Failed:
            fail(QStringLiteral("unavailable: ") + opened.why);
            return;
        case PortalSession::Opened::Kind::NoHandle:
            fail(opened.why);
            return;
        }
    });
}

void PortalRemoteDesktopKeys::selectDevices()
{
    QVariantMap options{{QStringLiteral("types"), keyboardDevice},
                        {QStringLiteral("persist_mode"), persistUntilRevoked}};
    const QString token = m_settings.value(QString::fromLatin1(restoreTokenKey)).toString();
    // Checked again on reading, since the settings value may have been changed outside the
    // program; an unfit token is left out and the request goes on without it.
    const bool reusing = isStorableToken(token);
    if (reusing) {
        options.insert(QStringLiteral("restore_token"), token);
    }
    m_asked.start();
    m_session.request(
        QStringLiteral("SelectDevices"), {}, options, [this, reusing](const PortalRequest::Outcome& outcome) {
            // Has to come before the general failure test, or a quick "other" would end the
            // attempt. Once it is slow or out of tries it falls through and becomes Failed; only
            // Cancelled becomes Refused.
            if (outcome.kind == PortalRequest::Outcome::Kind::Other &&
                retryQuickOther(QStringLiteral("SelectDevices"))) {
                return;
            }
            if (outcome.kind != PortalRequest::Outcome::Kind::Success) {
                fail(outcome.kind == PortalRequest::Outcome::Kind::Failed
                         ? QStringLiteral("selecting the keyboard failed: ") + outcome.error
                         : QStringLiteral("keyboard not granted"),
                     outcome.kind == PortalRequest::Outcome::Kind::Cancelled ? State::Refused : State::Failed);
                return;
            }
            m_log.write(reusing ? QStringLiteral("remote desktop portal: asking with the stored permission")
                                : QStringLiteral("remote desktop portal: asking for keyboard access"));
            startSession();
        });
}

void PortalRemoteDesktopKeys::startSession()
{
    m_asked.start();
    m_session.request(QStringLiteral("Start"), {QString()}, {}, [this](const PortalRequest::Outcome& outcome) {
        switch (outcome.kind) {
        case PortalRequest::Outcome::Kind::Success:
            break;
        case PortalRequest::Outcome::Kind::Cancelled:
            fail(QStringLiteral("the user declined keyboard access"), State::Refused);
            return;
        case PortalRequest::Outcome::Kind::Other:
            if (!retryQuickOther(QStringLiteral("Start"))) {
                fail(QStringLiteral("the session did not start"));
            }
            return;
        case PortalRequest::Outcome::Kind::Failed:
            fail(QStringLiteral("starting failed: ") + outcome.error);
            return;
        }
        const QVariant devices = outcome.results.value(QStringLiteral("devices"));
        // The exact type is compared because toUInt() would also convert other types, such as a
        // numeric string. A missing entry is an invalid QVariant and fails here too.
        if (devices.metaType() != QMetaType::fromType<uint>() || (devices.toUInt() & keyboardDevice) == 0) {
            fail(QStringLiteral("started without a keyboard"));
            return;
        }
        const QVariant token = outcome.results.value(QStringLiteral("restore_token"));
        if (token.metaType() == QMetaType::fromType<QString>() && isStorableToken(token.toString())) {
            // Replaces the token sent with this attempt by the one just received; sync() writes it
            // out now instead of at some later time. If no usable token came, the stored value
            // stays as it was.
            m_settings.setValue(QString::fromLatin1(restoreTokenKey), token.toString());
            m_settings.sync();
            m_log.write(QStringLiteral("remote desktop portal: keyboard ready, permission remembered"));
        } else {
            m_log.write(QStringLiteral("remote desktop portal: keyboard ready, permission not remembered"));
        }
        if (m_policy.warmUpKey) {
            warmUp();
            return;
        }
        setState(State::Started);
    });
}

// Goes through postKeysym() directly because postPaste() refuses while the state is Starting.
// Started is set only after the wait, so no paste can be queued before then.
void PortalRemoteDesktopKeys::warmUp()
{
    // A lone Control tap does nothing in any program or input method (a lone Shift would switch
    // many Chinese input methods between Chinese and English).
    postKeysym(keysymControlL, true);
    postKeysym(keysymControlL, false);
    const quint64 generation = ++m_generation;
    QTimer::singleShot(m_policy.warmUp, this, [this, generation] {
        // The session may have been closed or replaced during the wait; announcing Started then
        // would let pastes into a session that is gone.
        if (generation == m_generation && m_state == State::Starting && m_session.isOpen()) {
            setState(State::Started);
        }
    });
}

void PortalRemoteDesktopKeys::onSessionClosed()
{
    ++m_generation;
    const bool remembered = isStorableToken(m_settings.value(QString::fromLatin1(restoreTokenKey)).toString());
    if (m_policy.asksEverySession && !remembered) {
        // Opening it again would put the desktop's question up at a moment nobody expects it.
        m_log.write(QStringLiteral("remote desktop portal: the desktop closed the session; not reopening it, as "
                                   "the desktop would ask again"));
        // Set before the signal, so a slot on stateChanged already finds closedByDesktop() true
        // and unavailableReason() matching it.
        m_closedByDesktop = true;
        setState(State::Idle);
        return;
    }
    m_log.write(QStringLiteral("remote desktop portal: the desktop closed the session"));
    setState(State::Idle);
    // The timer is invalid until the first reopening, so the first close always passes. A close 20
    // s after a reopening leaves the state Idle, one after 70 s reopens. postPaste() does not
    // consult this timer.
    if (m_lastReopen.isValid() && m_lastReopen.elapsed() < reopenIntervalMs) {
        m_log.write(QStringLiteral("remote desktop portal: closed again within a minute; not reopening it"));
        return;
    }
    m_lastReopen.start();
    // Works only because the state was set to Idle above; in Started it would return at once.
    start();
}

// True means the keys were queued, not that the desktop accepted them. Refused and Failed return
// false without asking again.
bool PortalRemoteDesktopKeys::postPaste(bool withShift)
{
    if (m_state == State::Idle && !m_policy.asksEverySession) {
        // The desktop closed the session: open it again for the next paste (silently, with the
        // stored permission); this one is not posted.
        start();
        return false;
    }
    if (m_state != State::Started) {
        return false;
    }
    // Modifiers enclose the v and are released in reverse order: four events without Shift, six
    // with it. The queue keeps this order.
    postKeysym(keysymControlL, true);
    if (withShift) {
        postKeysym(keysymShiftL, true);
    }
    postKeysym(keysymV, true);
    postKeysym(keysymV, false);
    if (withShift) {
        postKeysym(keysymShiftL, false);
    }
    postKeysym(keysymControlL, false);
    return true;
}

void PortalRemoteDesktopKeys::postKeysym(int keysym, bool pressed)
{
    m_keys.append({keysym, pressed});
    sendNextKey();
}

void PortalRemoteDesktopKeys::sendNextKey()
{
    // One key at a time, each after the portal answered the one before: KDE's portal backend
    // handles calls that arrive together in any order, which turned a paste into a stuck "v".
    if (m_keyInFlight || m_keys.isEmpty()) {
        return;
    }
    // Keys left over from a closed session are dropped, so they are not typed into the next one.
    if (!m_session.isOpen()) {
        m_keys.clear();
        return;
    }
    const auto [keysym, pressed] = m_keys.takeFirst();
    QDBusMessage call =
        QDBusMessage::createMethodCall(QString::fromLatin1(Portal::service), QString::fromLatin1(Portal::objectPath),
                                       QString::fromLatin1(interfaceName), QStringLiteral("NotifyKeyboardKeysym"));
    call.setArguments(
        {QVariant::fromValue(QDBusObjectPath(m_session.handle())), QVariantMap(), keysym, uint(pressed ? 1 : 0)});
    m_keyInFlight = true;
    auto* watcher =
        new QDBusPendingCallWatcher(m_bus.asyncCall(call, static_cast<int>(m_deadlines.call.count())), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* done) {
        done->deleteLater();
        if (done->isError()) {
            // The releases still go: no key is left held.
            m_log.write(QStringLiteral("remote desktop portal: a key was refused: %1")
                            .arg(OutsideText::serviceWords(done->error().name())));
        }
        // Must be cleared before the call below, which would otherwise return at once. An
        // unanswered call ends as an error after the call deadline, 5 s by default, so the queue
        // moves on in that case too.
        m_keyInFlight = false;
        sendNextKey();
    });
}
