/*
 * Runs the portal-substitute program for a test and calls its test hooks over the session bus.
 * start() records the reason for a failure with GoogleTest itself, so callers need only check the
 * result. control() works only after a successful start(), when something answers under the
 * portal's name.
 */
#include "portal/PortalSubstituteProcess.h"

#include "support/TestEnvironment.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QTest>
#include <gtest/gtest.h>

bool PortalSubstituteProcess::start(const QStringList& arguments)
{
    const QString program = TestEnvironment::builtProgram(QStringLiteral("portal-substitute"));
    if (program.isEmpty()) {
        ADD_FAILURE() << "portal-substitute is not built";
        return false;
    }
    // The wait for READY keeps a test from calling the portal too early; it comes back empty on a
    // timeout or if the program ends first.
    if (!m_process.start(program, arguments) ||
        m_process.waitForLineStartingWith(QStringLiteral("READY"), 5000).isEmpty()) {
        ADD_FAILURE() << "portal-substitute did not start: " << m_process.standardError().toStdString();
        return false;
    }
    return true;
}

bool PortalSubstituteProcess::control(const QString& method, const QString& argument)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.portal.Desktop"),
                                                       QStringLiteral("/org/freedesktop/portal/desktop"),
                                                       QStringLiteral("local.tarvek.PortalSubstitute1"), method);
    if (!argument.isEmpty()) {
        call.setArguments({argument});
    }
    // Asynchronous, so this process keeps dispatching the signals the hook sends.
    const QDBusPendingCall pending = QDBusConnection::sessionBus().asyncCall(call, 5000);
    // The 6000 ms outlast the call's own 5000 ms timeout, so an unanswered call finishes with an
    // error and gives false.
    return QTest::qWaitFor([&] { return pending.isFinished(); }, 6000) && !pending.isError();
}
