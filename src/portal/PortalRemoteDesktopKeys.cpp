#include "portal/PortalRemoteDesktopKeys.h"

#include "app/DiagnosticLog.h"
#include "app/OutsideText.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QSettings>

namespace {

constexpr uint keyboardDevice = 1;
// Remembered until the user revokes it.
constexpr uint persistUntilRevoked = 2;

constexpr qint64 reopenIntervalMs = 60000;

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
        if (c.unicode() < 0x21 || c.unicode() > 0x7e) {
            return false;
        }
    }
    return true;
}

} // namespace

PortalRemoteDesktopKeys::PortalRemoteDesktopKeys(QDBusConnection bus, QSettings& settings, DiagnosticLog& log,
                                                 Portal::Deadlines deadlines, QObject* parent)
    : QObject(parent)
    , m_bus(std::move(bus))
    , m_settings(settings)
    , m_log(log)
    , m_deadlines(deadlines)
    , m_session(m_bus, QString::fromLatin1(interfaceName), deadlines)
{
    connect(&m_session, &PortalSession::closedByDesktop, this, &PortalRemoteDesktopKeys::onSessionClosed);
}

PortalRemoteDesktopKeys::~PortalRemoteDesktopKeys() = default;

void PortalRemoteDesktopKeys::setState(State state)
{
    m_state = state;
    Q_EMIT stateChanged(state);
}

void PortalRemoteDesktopKeys::fail(const QString& why, State state)
{
    m_log.write(QStringLiteral("remote desktop portal: ") + why);
    m_session.close();
    setState(state);
}

void PortalRemoteDesktopKeys::start()
{
    if (m_state == State::Starting || m_state == State::Started) {
        return;
    }
    setState(State::Starting);
    m_session.open([this](const PortalSession::Opened& opened) {
        switch (opened.kind) {
        case PortalSession::Opened::Kind::Open:
            selectDevices();
            return;
        case PortalSession::Opened::Kind::Refused:
            fail(opened.why, State::Refused);
            return;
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
    const bool reusing = isStorableToken(token);
    if (reusing) {
        options.insert(QStringLiteral("restore_token"), token);
    }
    m_session.request(
        QStringLiteral("SelectDevices"), {}, options, [this, reusing](const PortalRequest::Outcome& outcome) {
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
    m_session.request(QStringLiteral("Start"), {QString()}, {}, [this](const PortalRequest::Outcome& outcome) {
        switch (outcome.kind) {
        case PortalRequest::Outcome::Kind::Success:
            break;
        case PortalRequest::Outcome::Kind::Cancelled:
            fail(QStringLiteral("the user declined keyboard access"), State::Refused);
            return;
        case PortalRequest::Outcome::Kind::Other:
            fail(QStringLiteral("the session did not start"));
            return;
        case PortalRequest::Outcome::Kind::Failed:
            fail(QStringLiteral("starting failed: ") + outcome.error);
            return;
        }
        const QVariant devices = outcome.results.value(QStringLiteral("devices"));
        if (devices.metaType() != QMetaType::fromType<uint>() || (devices.toUInt() & keyboardDevice) == 0) {
            fail(QStringLiteral("started without a keyboard"));
            return;
        }
        const QVariant token = outcome.results.value(QStringLiteral("restore_token"));
        if (token.metaType() == QMetaType::fromType<QString>() && isStorableToken(token.toString())) {
            m_settings.setValue(QString::fromLatin1(restoreTokenKey), token.toString());
            m_settings.sync();
            m_log.write(QStringLiteral("remote desktop portal: keyboard ready, permission remembered"));
        } else {
            m_log.write(QStringLiteral("remote desktop portal: keyboard ready, permission not remembered"));
        }
        setState(State::Started);
    });
}

void PortalRemoteDesktopKeys::onSessionClosed()
{
    m_log.write(QStringLiteral("remote desktop portal: the desktop closed the session"));
    setState(State::Idle);
    if (m_lastReopen.isValid() && m_lastReopen.elapsed() < reopenIntervalMs) {
        m_log.write(QStringLiteral("remote desktop portal: closed again within a minute; not reopening it"));
        return;
    }
    m_lastReopen.start();
    start();
}

bool PortalRemoteDesktopKeys::postPaste(bool withShift)
{
    if (m_state == State::Idle) {
        // The desktop closed the session: open it again for the next paste (silently, with the
        // stored permission); this one is not posted.
        start();
        return false;
    }
    if (m_state != State::Started) {
        return false;
    }
    bool posted = postKeysym(keysymControlL, true);
    if (withShift) {
        posted = postKeysym(keysymShiftL, true) && posted;
    }
    posted = postKeysym(keysymV, true) && posted;
    // Released whatever happened to the presses, so no key is left held.
    posted = postKeysym(keysymV, false) && posted;
    if (withShift) {
        posted = postKeysym(keysymShiftL, false) && posted;
    }
    posted = postKeysym(keysymControlL, false) && posted;
    return posted;
}

bool PortalRemoteDesktopKeys::postKeysym(int keysym, bool pressed)
{
    QDBusMessage call =
        QDBusMessage::createMethodCall(QString::fromLatin1(Portal::service), QString::fromLatin1(Portal::objectPath),
                                       QString::fromLatin1(interfaceName), QStringLiteral("NotifyKeyboardKeysym"));
    call.setArguments(
        {QVariant::fromValue(QDBusObjectPath(m_session.handle())), QVariantMap(), keysym, uint(pressed ? 1 : 0)});
    // Calls on one connection arrive in order; the answers are only looked at for errors.
    const QDBusPendingCall pending = m_bus.asyncCall(call, static_cast<int>(m_deadlines.call.count()));
    if (pending.isFinished() && pending.isError()) {
        return false;
    }
    auto* watcher = new QDBusPendingCallWatcher(pending, this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* done) {
        done->deleteLater();
        if (done->isError()) {
            m_log.write(QStringLiteral("remote desktop portal: a key was refused: %1")
                            .arg(OutsideText::serviceWords(done->error().name())));
        }
    });
    return true;
}
