#include "SubstituteService.h"

#include "support/TestCertificateAuthority.h"
#include "support/TestEnvironment.h"

#include <QTest>
#include <gtest/gtest.h>

namespace {

constexpr int waitBoundMs = 15000; // a bound on a hung test, never a protocol timeout

} // namespace

SubstituteService::SubstituteService(const QStringList& arguments)
{
    const QString program = TestEnvironment::builtProgram(QStringLiteral("asr-substitute"));
    if (program.isEmpty()) {
        ADD_FAILURE() << "asr-substitute is not built";
        return;
    }
    const TestCertificateAuthority& authority = TestCertificateAuthority::instance();
    const bool started = m_process.start(
        program, QStringList{QStringLiteral("--cert"), authority.serverCertificatePath(), QStringLiteral("--key"),
                             authority.serverKeyPath(), QStringLiteral("--exit-on-stdin-eof")} +
                     arguments);
    if (!started || !waitForLine(QStringLiteral("PORT "))) {
        ADD_FAILURE() << "asr-substitute did not start: " << m_process.standardError().toStdString();
        return;
    }
    m_port = static_cast<quint16>(linesStartingWith(QStringLiteral("PORT ")).value(0).mid(5).toUInt());
}

QString SubstituteService::endpoint(const QString& path) const
{
    return QStringLiteral("wss://localhost:%1%2").arg(m_port).arg(path);
}

bool SubstituteService::waitForLine(const QString& prefix, int count)
{
    return QTest::qWaitFor([&] { return linesStartingWith(prefix).size() >= count || !m_process.isRunning(); },
                           waitBoundMs) &&
           linesStartingWith(prefix).size() >= count;
}

int SubstituteService::stop()
{
    return m_process.closeInputAndWait(waitBoundMs).value_or(-1);
}
