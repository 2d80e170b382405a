#include "insert/InputMethodInserter.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>

namespace {

QDBusMessage addonCall(const QString& service, const QString& method)
{
    QDBusMessage call = QDBusMessage::createMethodCall(service, InputMethodInserter::objectPath,
                                                       InputMethodInserter::interfaceName, method);
    // Never start an fcitx5 the user does not run: without auto-start the bus answers a call to a
    // name nobody owns at once with an error.
    call.setAutoStartService(false);
    return call;
}

bool isSingleString(const QDBusMessage& reply)
{
    return reply.type() == QDBusMessage::ReplyMessage && reply.arguments().size() == 1 &&
           reply.arguments().at(0).metaType() == QMetaType::fromType<QString>();
}

std::optional<QString> contextFrom(const QDBusMessage& reply)
{
    if (!isSingleString(reply)) {
        return std::nullopt;
    }
    return reply.arguments().at(0).toString().left(64);
}

} // namespace

InputMethodInserter::InputMethodInserter(QDBusConnection bus, std::chrono::milliseconds timeout, QString service,
                                         QObject* parent)
    : QObject(parent)
    , m_bus(std::move(bus))
    , m_timeoutMs(int(timeout.count()))
    , m_service(std::move(service))
{
}

InputMethodPath::Availability InputMethodInserter::availability()
{
    if (!m_bus.isConnected()) {
        return Availability::NotRunning;
    }
    // Asked of the bus itself with our deadline (the bus interface's own calls wait up to 25 s).
    QDBusMessage owned =
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                       QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
    owned << m_service;
    const QDBusMessage ownedReply = m_bus.call(owned, QDBus::Block, m_timeoutMs);
    if (ownedReply.type() != QDBusMessage::ReplyMessage || ownedReply.arguments().size() != 1 ||
        !ownedReply.arguments().at(0).toBool()) {
        return Availability::NotRunning;
    }
    const QDBusMessage reply =
        m_bus.call(addonCall(m_service, QStringLiteral("FocusedContext")), QDBus::Block, m_timeoutMs);
    return contextFrom(reply) ? Availability::Ready : Availability::AddonMissing;
}

void InputMethodInserter::ask(const QDBusMessage& call, std::function<void(const QDBusMessage& reply)> answer)
{
    if (!m_bus.isConnected()) {
        answer(QDBusMessage::createError(QStringLiteral("org.freedesktop.DBus.Error.Disconnected"),
                                         QStringLiteral("no session bus")));
        return;
    }
    // The bus library ends the call with a NoReply error once our deadline has passed.
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, m_timeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [watcher, answer = std::move(answer)](QDBusPendingCallWatcher*) {
                watcher->deleteLater();
                answer(watcher->reply());
            });
}

void InputMethodInserter::focusedContext(ContextAnswer answer)
{
    ask(addonCall(m_service, QStringLiteral("FocusedContext")),
        [answer = std::move(answer)](const QDBusMessage& reply) { answer(contextFrom(reply)); });
}

void InputMethodInserter::recentContext(TextAnswer answer)
{
    askString(QStringLiteral("RecentContext"), 64, std::move(answer));
}

void InputMethodInserter::focusedProgram(TextAnswer answer)
{
    askString(QStringLiteral("FocusedProgram"), 256, std::move(answer));
}

void InputMethodInserter::askString(const QString& method, qsizetype limit, TextAnswer answer)
{
    ask(addonCall(m_service, method), [limit, answer = std::move(answer)](const QDBusMessage& reply) {
        answer(isSingleString(reply) ? reply.arguments().at(0).toString().left(limit) : QString());
    });
}

void InputMethodInserter::commit(const QString& text, const QString& expectedContext, CommitAnswer answer)
{
    QDBusMessage call = addonCall(m_service, QStringLiteral("Commit"));
    call << text << expectedContext;
    ask(call, [answer = std::move(answer)](const QDBusMessage& reply) {
        if (reply.type() == QDBusMessage::ErrorMessage &&
            reply.errorName() == interfaceName + QStringLiteral(".Error.InvalidText")) {
            answer(CommitResult::Refused);
            return;
        }
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2 ||
            reply.arguments().at(0).metaType() != QMetaType::fromType<bool>()) {
            answer(CommitResult::Unavailable);
            return;
        }
        answer(reply.arguments().at(0).toBool() ? CommitResult::Committed : CommitResult::FocusChanged);
    });
}

void InputMethodInserter::setPreedit(const QString& text, const QString& expectedContext)
{
    QDBusMessage call = addonCall(m_service, QStringLiteral("SetPreedit"));
    call << text << expectedContext;
    // Messages on one connection arrive in order, so a later commit still replaces this pre-edit.
    // Sent without asking for a reply, so nothing waits for one.
    m_bus.send(call);
}
