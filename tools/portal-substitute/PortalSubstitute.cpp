/*
 * Plays the desktop side of the GlobalShortcuts and RemoteDesktop portals on a D-Bus connection,
 * with outcomes chosen through m_behaviour. Calls enter at handleMessage, which routes them by
 * path, interface and member; the handlers check them, report them on stdout and reply, and those
 * that open a request do so through answer. Sessions in m_sessions, keyed by object path, link the
 * steps: createSession stores one, later calls find it through sessionFor, and closing removes it.
 * A RemoteDesktop client is expected to call CreateSession, SelectDevices, Start and then
 * NotifyKeyboardKeysym. Calls to control make the substitute send signals of its own.
 */
#include "PortalSubstitute.h"

#include <QDBusArgument>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDateTime>
#include <QRegularExpression>
#include <cstdio>

namespace {

const QString desktopPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString globalShortcuts = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString remoteDesktop = QStringLiteral("org.freedesktop.portal.RemoteDesktop");
const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");
const QString sessionInterface = QStringLiteral("org.freedesktop.portal.Session");
// Not a portal interface: calls on it go to control, through which a test steers the substitute
// while it runs.
const QString controlInterface = QStringLiteral("local.tarvek.PortalSubstitute1");

// One element of the D-Bus type a(sa{sv}): the shortcut's id and its properties by name.
struct Shortcut {
    QString id;
    QVariantMap properties;
};

} // namespace

// The macro specialises a template in the global namespace, so the unnamed namespace is closed
// before it and opened again after it.
Q_DECLARE_METATYPE(Shortcut)

namespace {

// Writes the D-Bus structure (sa{sv}). QtDBus also derives the type's signature from this
// operator, so the fields must keep the order and types that operator>> reads.
QDBusArgument& operator<<(QDBusArgument& argument, const Shortcut& shortcut)
{
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, Shortcut& shortcut)
{
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

// Turns a unique bus name into one element of an object path, where colons and dots are not
// allowed: ":1.42" becomes "1_42". The client can work out the same path from its own name and
// token, so the form must not change.
QString senderElement(const QString& uniqueName)
{
    QString sender = uniqueName.startsWith(QLatin1Char(':')) ? uniqueName.mid(1) : uniqueName;
    return sender.replace(QLatin1Char('.'), QLatin1Char('_'));
}

// Tokens from the client become the last element of an object path, where D-Bus allows only
// letters, digits and underscores. "app-1" fails because of the hyphen, and an empty token because
// at least one character is needed.
bool isPathElement(const QString& token)
{
    static const QRegularExpression valid(QStringLiteral("^[A-Za-z0-9_]{1,255}$"));
    return valid.match(token).hasMatch();
}

// A missing argument gives an empty map instead of an access out of range, so the caller then
// fails on the absent handle_token. qdbus_cast takes both a map that is already decoded and one
// still held as a QDBusArgument.
QVariantMap optionsAt(const QDBusMessage& message, int index)
{
    const QVariantList arguments = message.arguments();
    return index < arguments.size() ? qdbus_cast<QVariantMap>(arguments.at(index)) : QVariantMap();
}

// Keeps an option that was left out apart from one sent as empty text: the first is reported as
// "none", the second as nothing.
QString describe(const QVariant& value)
{
    return value.isValid() ? value.toString() : QStringLiteral("none");
}

} // namespace

// Matches the whole text and its case. For an unknown name it returns false and leaves answer as
// it was.
bool PortalSubstitute::parseAnswer(const QString& text, Answer& answer)
{
    static const QHash<QString, Answer> names{
        {QStringLiteral("grant"), Answer::Grant},      {QStringLiteral("deny"), Answer::Deny},
        {QStringLiteral("other"), Answer::Other},      {QStringLiteral("silent"), Answer::Silent},
        {QStringLiteral("no-reply"), Answer::NoReply}, {QStringLiteral("garbage"), Answer::Garbage}};
    const auto found = names.constFind(text);
    if (found == names.constEnd()) {
        return false;
    }
    answer = *found;
    return true;
}

// Both types must be known to QtDBus before the first message: the single structure and the list
// of them are separate types, and a list that is not registered could not be put into a Response
// or ShortcutsChanged signal.
PortalSubstitute::PortalSubstitute(QDBusConnection bus, Behaviour behaviour)
    : m_bus(std::move(bus))
    , m_behaviour(std::move(behaviour))
{
    qDBusRegisterMetaType<Shortcut>();
    qDBusRegisterMetaType<QList<Shortcut>>();
}

QString PortalSubstitute::introspect(const QString&) const
{
    return QStringLiteral("<interface name=\"org.freedesktop.portal.GlobalShortcuts\"/>"
                          "<interface name=\"org.freedesktop.portal.RemoteDesktop\"/>");
}

// Flushed line by line, so a test reading through a pipe sees each event when it happens and not
// when a buffer fills.
void PortalSubstitute::report(const QString& line)
{
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Returning true means the message has been taken over, which includes calls refused with an error
// reply. False leaves it to QtDBus, as for messages that are not method calls.
bool PortalSubstitute::handleMessage(const QDBusMessage& message, const QDBusConnection&)
{
    if (message.type() != QDBusMessage::MethodCallMessage) {
        return false;
    }
    const QString interface = message.interface();
    const QString member = message.member();
    if (interface.startsWith(QLatin1String("org.freedesktop.DBus."))) {
        // Introspection and peer calls: Qt's own answers do.
        return false;
    }
    // Requests and sessions have paths of their own below the desktop path, and Close is the one
    // call taken there. Every other portal or control call has to address the desktop path itself.
    if (message.path() != desktopPath) {
        if (member == QLatin1String("Close") && (interface == requestInterface || interface == sessionInterface)) {
            closeObject(message);
            return true;
        }
        return false;
    }
    if (interface == controlInterface) {
        control(message);
    } else if (interface == globalShortcuts && m_behaviour.withoutGlobalShortcuts) {
        // Tested before the branches for single members, so that CreateSession and BindShortcuts
        // are refused too and the interface looks absent as a whole.
        m_bus.send(message.createErrorReply(QDBusError::UnknownMethod, QStringLiteral("No such interface")));
    } else if ((interface == globalShortcuts || interface == remoteDesktop) &&
               member == QLatin1String("CreateSession")) {
        createSession(message, interface);
    } else if (interface == globalShortcuts && member == QLatin1String("BindShortcuts")) {
        bindShortcuts(message);
    } else if (interface == remoteDesktop && member == QLatin1String("SelectDevices")) {
        selectDevices(message);
    } else if (interface == remoteDesktop && member == QLatin1String("Start")) {
        startSession(message);
    } else if (interface == remoteDesktop && member == QLatin1String("NotifyKeyboardKeysym")) {
        notifyKeysym(message);
    } else {
        report(QStringLiteral("VIOLATION unsupported call %1.%2").arg(interface, member));
        m_bus.send(message.createErrorReply(QDBusError::UnknownMethod, QStringLiteral("not offered")));
    }
    return true;
}

// Returns the path of the request object, or an empty string after the error reply has already
// been sent, so callers must then return without replying again. Sender ":1.42" with token "t1"
// gives a path ending in request/1_42/t1.
QString PortalSubstitute::requestFor(const QDBusMessage& message, const QVariantMap& options)
{
    const QVariant token = options.value(QStringLiteral("handle_token"));
    // The type is compared first because toString would also turn a number into text: 7 would
    // become "7" and pass as a valid path element.
    if (token.metaType() != QMetaType::fromType<QString>() || !isPathElement(token.toString())) {
        report(QStringLiteral("VIOLATION %1 without a valid handle_token").arg(message.member()));
        m_bus.send(message.createErrorReply(QDBusError::InvalidArgs, QStringLiteral("handle_token")));
        return {};
    }
    return QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
        .arg(senderElement(message.service()), token.toString());
}

// Carries out the two steps of a portal request: the method reply names the request path, then a
// Response signal on that path brings the outcome to this caller alone. The reply goes first, so
// the client holds the path before the signal arrives. Silent stops between the two.
void PortalSubstitute::answer(const QDBusMessage& message, const QString& request, Answer how,
                              const QVariantMap& results, const QVariantMap& garbage)
{
    if (how == Answer::NoReply) {
        // Neither a reply nor a Response: the caller's own deadline has to end it.
        message.setDelayedReply(true);
        return;
    }
    m_bus.send(message.createReply(QVariant::fromValue(QDBusObjectPath(request))));
    if (how == Answer::Silent) {
        return;
    }
    // Deny gives 1 and Other gives 2; Grant and Garbage both give 0. Garbage thus looks like
    // success, and only the types inside the results show the client that something is wrong. Deny
    // and Other still carry the normal results.
    const uint code = how == Answer::Deny ? 1 : how == Answer::Other ? 2 : 0;
    QDBusMessage response =
        QDBusMessage::createTargetedSignal(message.service(), request, requestInterface, QStringLiteral("Response"));
    response.setArguments({code, how == Answer::Garbage ? garbage : results});
    m_bus.send(response);
}

// Accepts a session only if it is stored, belongs to the calling bus name and was created on the
// same interface. On nullptr the error reply has already been sent. The pointer leads into
// m_sessions, so it must not be kept across a change to that container. A handle of another type
// converts to an empty path, which is not found.
PortalSubstitute::Session* PortalSubstitute::sessionFor(const QDBusMessage& message, const QVariant& handle,
                                                        const QString& interface)
{
    const QString path = handle.value<QDBusObjectPath>().path();
    const auto found = m_sessions.find(path);
    if (found == m_sessions.end() || found->owner != message.service() || found->interface != interface) {
        report(QStringLiteral("VIOLATION %1 on unknown session %2").arg(message.member(), path));
        m_bus.send(message.createErrorReply(QDBusError::AccessDenied, QStringLiteral("invalid session")));
        return nullptr;
    }
    return &*found;
}

// A bad session_handle_token is reported but not refused, unlike a bad handle_token: the session
// path then ends in "s" and the exchange goes on.
void PortalSubstitute::createSession(const QDBusMessage& message, const QString& interface)
{
    const QVariantMap options = optionsAt(message, 0);
    const QString request = requestFor(message, options);
    if (request.isEmpty()) {
        return;
    }
    const QString token = options.value(QStringLiteral("session_handle_token")).toString();
    if (!isPathElement(token)) {
        report(QStringLiteral("VIOLATION CreateSession without a valid session_handle_token"));
    }
    const QString session =
        QStringLiteral("/org/freedesktop/portal/desktop/session/%1/%2")
            .arg(senderElement(message.service()), isPathElement(token) ? token : QStringLiteral("s"));
    // Stored only on Grant. After any other outcome, later calls with this path are reported as
    // using an unknown session. A second grant for the same path replaces the earlier entry.
    if (m_behaviour.create == Answer::Grant) {
        m_sessions.insert(session, Session{message.service(), interface});
    }
    report(QStringLiteral("CREATE_SESSION %1 %2").arg(interface.section(QLatin1Char('.'), -1), session));
    // Shortcuts handed over with the session (as KDE Plasma 5.27 wants them).
    const QVariant given = options.value(QStringLiteral("shortcuts"));
    // An array of structures inside a variant arrives undecoded as a QDBusArgument. Its signature
    // is compared before the cast, because the extraction operators rely on finding exactly that
    // layout.
    if (given.isValid() && given.metaType() == QMetaType::fromType<QDBusArgument>() &&
        given.value<QDBusArgument>().currentSignature() == QLatin1String("a(sa{sv})")) {
        for (const Shortcut& shortcut : qdbus_cast<QList<Shortcut>>(given)) {
            report(QStringLiteral("SESSION_SHORTCUT id=%1 description=%2 preferred_trigger=%3")
                       .arg(shortcut.id, shortcut.properties.value(QStringLiteral("description")).toString(),
                            shortcut.properties.value(QStringLiteral("preferred_trigger")).toString()));
        }
    } else if (given.isValid()) {
        report(QStringLiteral("VIOLATION CreateSession shortcuts are not a(sa{sv})"));
    }
    // The garbage version puts the number 42 where the client expects the session path as a
    // string.
    answer(message, request, m_behaviour.create, {{QStringLiteral("session_handle"), session}},
           {{QStringLiteral("session_handle"), 42u}});
}

void PortalSubstitute::bindShortcuts(const QDBusMessage& message)
{
    const QVariantList arguments = message.arguments();
    // The indexed reads below depend on this check: session path, shortcuts, a string that is not
    // used here, and the options at index 3.
    if (message.signature() != QLatin1String("oa(sa{sv})sa{sv}")) {
        report(QStringLiteral("VIOLATION BindShortcuts signature %1").arg(message.signature()));
        m_bus.send(message.createErrorReply(QDBusError::InvalidArgs, QStringLiteral("signature")));
        return;
    }
    const QString request = requestFor(message, optionsAt(message, 3));
    // Each of the two calls sends its own error when it fails. The short circuit keeps sessionFor
    // from running after requestFor has refused, so one call never gets two error replies.
    if (request.isEmpty() || !sessionFor(message, arguments.at(0), globalShortcuts)) {
        return;
    }
    const QString session = arguments.at(0).value<QDBusObjectPath>().path();
    const QList<Shortcut> asked = qdbus_cast<QList<Shortcut>>(arguments.at(1));
    QList<Shortcut> bound;
    for (const Shortcut& shortcut : asked) {
        const QString preferred = shortcut.properties.value(QStringLiteral("preferred_trigger")).toString();
        report(QStringLiteral("BIND id=%1 description=%2 preferred_trigger=%3")
                   .arg(shortcut.id, shortcut.properties.value(QStringLiteral("description")).toString(), preferred));
        // A configured trigger description applies to every shortcut; without one, each shortcut
        // gets back the trigger it asked for, which is empty if it named none.
        const QString trigger = m_behaviour.triggerDescription.isEmpty() ? preferred : m_behaviour.triggerDescription;
        // Kept per session and id for ChangeTrigger, whatever answer the client gets. Binding the
        // same id again overwrites its trigger, while ids from earlier calls stay.
        m_triggers[session][shortcut.id] = trigger;
        bound.append({shortcut.id,
                      {{QStringLiteral("description"), shortcut.properties.value(QStringLiteral("description"))},
                       {QStringLiteral("trigger_description"), trigger}}});
    }
    answer(message, request, m_behaviour.bind, {{QStringLiteral("shortcuts"), QVariant::fromValue(bound)}},
           {{QStringLiteral("shortcuts"), QStringLiteral("not a list")}});
}

void PortalSubstitute::selectDevices(const QDBusMessage& message)
{
    const QVariantList arguments = message.arguments();
    if (message.signature() != QLatin1String("oa{sv}")) {
        report(QStringLiteral("VIOLATION SelectDevices signature %1").arg(message.signature()));
        m_bus.send(message.createErrorReply(QDBusError::InvalidArgs, QStringLiteral("signature")));
        return;
    }
    const QVariantMap options = optionsAt(message, 1);
    const QString request = requestFor(message, options);
    Session* session = request.isEmpty() ? nullptr : sessionFor(message, arguments.at(0), remoteDesktop);
    if (!session) {
        return;
    }
    // A call in the wrong order is reported but still carried out, so the test sees the violation
    // and the exchange can continue.
    if (session->started) {
        report(QStringLiteral("VIOLATION SelectDevices after Start"));
    }
    // Records that the call was made, not that it was granted: it is set whatever
    // m_behaviour.select says.
    session->devicesSelected = true;
    report(QStringLiteral("SELECT_DEVICES types=%1 persist_mode=%2 restore_token=%3")
               .arg(describe(options.value(QStringLiteral("types"))),
                    describe(options.value(QStringLiteral("persist_mode"))),
                    describe(options.value(QStringLiteral("restore_token")))));
    // Both maps are empty, so for this call Garbage looks the same as Grant: code 0 without
    // results.
    answer(message, request, m_behaviour.select, {}, {});
}

void PortalSubstitute::startSession(const QDBusMessage& message)
{
    const QVariantList arguments = message.arguments();
    if (message.signature() != QLatin1String("osa{sv}")) {
        report(QStringLiteral("VIOLATION Start signature %1").arg(message.signature()));
        m_bus.send(message.createErrorReply(QDBusError::InvalidArgs, QStringLiteral("signature")));
        return;
    }
    const QString request = requestFor(message, optionsAt(message, 2));
    Session* session = request.isEmpty() ? nullptr : sessionFor(message, arguments.at(0), remoteDesktop);
    if (!session) {
        return;
    }
    if (!session->devicesSelected) {
        report(QStringLiteral("VIOLATION Start before SelectDevices"));
    }
    // The counter goes up with each token issued, whatever the outcome of Start, so a client that
    // restores an older token can be told apart in the SELECT_DEVICES line.
    const QString token =
        m_behaviour.withoutRestoreToken ? QString() : QStringLiteral("restore-%1").arg(++m_issuedTokens);
    // Only a grant opens the session for keys. With withoutKeyboard it counts as started but
    // keyboard stays false, so notifyKeysym still refuses; the client can tell from devices being
    // 0 instead of 1.
    if (m_behaviour.start == Answer::Grant) {
        session->started = true;
        session->keyboard = !m_behaviour.withoutKeyboard;
    }
    report(QStringLiteral("START restore_token=%1").arg(token.isEmpty() ? QStringLiteral("none") : token));
    QVariantMap results{{QStringLiteral("devices"), m_behaviour.withoutKeyboard ? 0u : 1u}};
    if (!token.isEmpty()) {
        results.insert(QStringLiteral("restore_token"), token);
    }
    // The garbage version swaps the types: text for the device number, and a number for the token
    // text.
    answer(message, request, m_behaviour.start, results,
           {{QStringLiteral("devices"), QStringLiteral("keyboard")}, {QStringLiteral("restore_token"), 7}});
}

// Key calls have no request object and no Response, so they bypass answer and get a plain empty
// reply. The signature check guarantees the session, options, keysym and state read by index
// below.
void PortalSubstitute::notifyKeysym(const QDBusMessage& message)
{
    const QVariantList arguments = message.arguments();
    if (message.signature() != QLatin1String("oa{sv}iu")) {
        report(QStringLiteral("VIOLATION NotifyKeyboardKeysym signature %1").arg(message.signature()));
        m_bus.send(message.createErrorReply(QDBusError::InvalidArgs, QStringLiteral("signature")));
        return;
    }
    Session* session = sessionFor(message, arguments.at(0), remoteDesktop);
    if (!session) {
        return;
    }
    if (!session->started || !session->keyboard) {
        report(QStringLiteral("VIOLATION key on a session without a started keyboard"));
        m_bus.send(message.createErrorReply(QDBusError::AccessDenied, QStringLiteral("no keyboard")));
        return;
    }
    const uint state = arguments.at(3).toUInt();
    // Only 0 and 1 are expected. Another value is reported, yet the key is still logged and
    // answered.
    if (state > 1) {
        report(QStringLiteral("VIOLATION key state %1").arg(state));
    }
    // The keysym is printed in hexadecimal and the state in decimal: keysym 65 with state 1 gives
    // "KEY keysym=0x41 state=1".
    report(QStringLiteral("KEY keysym=0x%1 state=%2").arg(arguments.at(2).toInt(), 0, 16).arg(state));
    if (m_behaviour.holdKeyAnswers) {
        // The finished reply is kept instead of sent, and the caller waits until a control call to
        // AnswerKey releases it. Replies are appended here and taken from the front there, so they
        // leave in the order the keys came in.
        m_heldKeyAnswers.append(message.createReply());
        return;
    }
    m_bus.send(message.createReply());
}

// Only the owner can remove a session, and its triggers go with it. Request objects are not
// tracked, so closing one is merely reported. The caller gets an empty reply in each case, even
// after a violation.
void PortalSubstitute::closeObject(const QDBusMessage& message)
{
    if (message.interface() == sessionInterface) {
        const auto found = m_sessions.find(message.path());
        if (found != m_sessions.end() && found->owner == message.service()) {
            m_sessions.erase(found);
            m_triggers.remove(message.path());
            report(QStringLiteral("SESSION_CLOSED_BY_CLIENT %1").arg(message.path()));
        } else {
            report(QStringLiteral("VIOLATION Close of unknown session %1").arg(message.path()));
        }
    } else {
        report(QStringLiteral("REQUEST_CLOSED_BY_CLIENT %1").arg(message.path()));
    }
    m_bus.send(message.createReply());
}

// Sent without a destination, so it reaches whoever listens on the session path, unlike the
// Response signal, which is addressed to one caller.
void PortalSubstitute::emitClosed(const QString& sessionPath)
{
    QDBusMessage closed = QDBusMessage::createSignal(sessionPath, sessionInterface, QStringLiteral("Closed"));
    closed.setArguments({QVariantMap()});
    m_bus.send(closed);
}

void PortalSubstitute::control(const QDBusMessage& message)
{
    // Test hooks: what the desktop does on its own (the user presses the shortcut, rebinds it,
    // ends the session), and signals a well-behaved portal never sends.
    const QString member = message.member();
    // Without an argument value(0) yields an invalid variant and so an empty string, which suits
    // members such as CloseSessions that need none.
    const QString argument = message.arguments().value(0).toString();
    // Sends the session path, the shortcut id, a time in milliseconds and an empty option map. The
    // cast fixes the time as an unsigned 64-bit number on the wire.
    const auto shortcutSignal = [this](const QString& name, const QString& session, const QString& id) {
        QDBusMessage signal = QDBusMessage::createSignal(desktopPath, globalShortcuts, name);
        signal.setArguments({QVariant::fromValue(QDBusObjectPath(session)), id,
                             qulonglong(QDateTime::currentMSecsSinceEpoch()), QVariantMap()});
        m_bus.send(signal);
    };
    // Collected before any action, so that shortcut signals skip RemoteDesktop sessions and the
    // reply at the end gives the count from before the call.
    QStringList shortcutSessions;
    for (auto it = m_sessions.cbegin(); it != m_sessions.cend(); ++it) {
        if (it->interface == globalShortcuts) {
            shortcutSessions << it.key();
        }
    }
    if (member == QLatin1String("Activate") || member == QLatin1String("Deactivate")) {
        for (const QString& session : shortcutSessions) {
            shortcutSignal(member == QLatin1String("Activate") ? QStringLiteral("Activated")
                                                               : QStringLiteral("Deactivated"),
                           session, argument);
        }
    } else if (member == QLatin1String("ActivateForeign")) {
        // Names a session path that is fixed here and not taken from m_sessions, to see whether a
        // client ignores shortcuts meant for someone else.
        shortcutSignal(QStringLiteral("Activated"), QStringLiteral("/org/freedesktop/portal/desktop/session/1_1/other"),
                       argument);
    } else if (member == QLatin1String("ActivateMalformed")) {
        for (const QString& session : shortcutSessions) {
            QDBusMessage signal = QDBusMessage::createSignal(desktopPath, globalShortcuts, QStringLiteral("Activated"));
            // Two arguments instead of four, with a number where the shortcut id belongs.
            signal.setArguments({QVariant::fromValue(QDBusObjectPath(session)), 17});
            m_bus.send(signal);
        }
    } else if (member == QLatin1String("ChangeTrigger")) {
        for (const QString& session : shortcutSessions) {
            QList<Shortcut> changed;
            // Gives every shortcut of the session the same new trigger and lists it for the signal
            // in one pass. A session that has bound nothing still gets the signal, with an empty
            // list.
            for (auto it = m_triggers[session].begin(); it != m_triggers[session].end(); ++it) {
                it.value() = argument;
                changed.append({it.key(), {{QStringLiteral("trigger_description"), argument}}});
            }
            QDBusMessage signal =
                QDBusMessage::createSignal(desktopPath, globalShortcuts, QStringLiteral("ShortcutsChanged"));
            signal.setArguments({QVariant::fromValue(QDBusObjectPath(session)), QVariant::fromValue(changed)});
            m_bus.send(signal);
        }
    } else if (member == QLatin1String("ChangeTriggerMalformed")) {
        for (const QString& session : shortcutSessions) {
            QDBusMessage signal =
                QDBusMessage::createSignal(desktopPath, globalShortcuts, QStringLiteral("ShortcutsChanged"));
            // Sends the argument as plain text where the list of shortcuts belongs.
            signal.setArguments({QVariant::fromValue(QDBusObjectPath(session)), argument});
            m_bus.send(signal);
        }
    } else if (member == QLatin1String("AnswerKey")) {
        // The oldest key call still waiting for its answer gets it.
        if (!m_heldKeyAnswers.isEmpty()) {
            m_bus.send(m_heldKeyAnswers.takeFirst());
        }
    } else if (member == QLatin1String("CloseSessions")) {
        // The paths are copied because the signals need them after the maps are cleared. Clearing
        // first means that no session is left by the time a client hears of the closing.
        // RemoteDesktop sessions are closed as well.
        const QStringList paths = m_sessions.keys();
        m_sessions.clear();
        m_triggers.clear();
        for (const QString& path : paths) {
            report(QStringLiteral("SESSION_CLOSED_BY_PORTAL %1").arg(path));
            emitClosed(path);
        }
    } else {
        // Returns early, so an unknown member gets an error reply and leaves no CONTROL line.
        m_bus.send(message.createErrorReply(QDBusError::UnknownMethod, member));
        return;
    }
    report(QStringLiteral("CONTROL %1 %2").arg(member, argument).trimmed());
    // Tells the test how many GlobalShortcuts sessions there were when the call came in; 0 after
    // Activate means that no signal was sent. The cast makes the count a D-Bus int32.
    m_bus.send(message.createReply(int(shortcutSessions.size())));
}
