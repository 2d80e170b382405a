#include "insert/InputMethodInserter.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>

namespace {

QDBusMessage addonCall(const QString& service, const QString& method)
{
    QDBusMessage call = QDBusMessage::createMethodCall(service, InputMethodInserter::objectPath,
                                                       InputMethodInserter::interfaceName, method);
    // Never start an fcitx5 the user does not run.
    call.setAutoStartService(false);
    return call;
}

} // namespace

InputMethodInserter::InputMethodInserter(QDBusConnection bus, std::chrono::milliseconds timeout, QString service)
    : m_bus(std::move(bus))
    , m_timeoutMs(int(timeout.count()))
    , m_service(std::move(service))
{
}

bool InputMethodInserter::serviceRunning() const
{
    if (!m_bus.isConnected() || m_bus.interface() == nullptr) {
        return false;
    }
    const QDBusReply<bool> registered = m_bus.interface()->isServiceRegistered(m_service);
    return registered.isValid() && registered.value();
}

InputMethodPath::Availability InputMethodInserter::availability()
{
    if (!serviceRunning()) {
        return Availability::NotRunning;
    }
    return focusedContext() ? Availability::Ready : Availability::AddonMissing;
}

std::optional<QString> InputMethodInserter::focusedContext()
{
    // Asking the bus first keeps "no fcitx5" instant: a call to a missing name could otherwise
    // start a service activation and wait for it.
    if (!serviceRunning()) {
        return std::nullopt;
    }
    const QDBusMessage call = addonCall(m_service, QStringLiteral("FocusedContext"));
    const QDBusMessage reply = m_bus.call(call, QDBus::Block, m_timeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1 ||
        reply.arguments().at(0).metaType() != QMetaType::fromType<QString>()) {
        return std::nullopt;
    }
    return reply.arguments().at(0).toString().left(64);
}

QString InputMethodInserter::recentContext()
{
    return stringCall(QStringLiteral("RecentContext"), 64);
}

QString InputMethodInserter::focusedProgram()
{
    return stringCall(QStringLiteral("FocusedProgram"), 256);
}

QString InputMethodInserter::stringCall(const QString& method, qsizetype limit)
{
    const QDBusMessage reply = m_bus.call(addonCall(m_service, method), QDBus::Block, m_timeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1) {
        return QString();
    }
    return reply.arguments().at(0).toString().left(limit);
}

InputMethodPath::CommitResult InputMethodInserter::commit(const QString& text, const QString& expectedContext)
{
    QDBusMessage call = addonCall(m_service, QStringLiteral("Commit"));
    call << text << expectedContext;
    const QDBusMessage reply = m_bus.call(call, QDBus::Block, m_timeoutMs);
    if (reply.type() == QDBusMessage::ErrorMessage &&
        reply.errorName() == interfaceName + QStringLiteral(".Error.InvalidText")) {
        return CommitResult::Refused;
    }
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2 ||
        reply.arguments().at(0).metaType() != QMetaType::fromType<bool>()) {
        return CommitResult::Unavailable;
    }
    return reply.arguments().at(0).toBool() ? CommitResult::Committed : CommitResult::FocusChanged;
}

void InputMethodInserter::setPreedit(const QString& text, const QString& expectedContext)
{
    QDBusMessage call = addonCall(m_service, QStringLiteral("SetPreedit"));
    call << text << expectedContext;
    // Messages on one connection arrive in order, so a later commit still replaces this pre-edit.
    m_bus.call(call, QDBus::NoBlock, m_timeoutMs);
}
