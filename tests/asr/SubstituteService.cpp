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
    QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] { readLines(); });
    m_process.setReadChannel(QProcess::StandardOutput);
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.start(program,
                    QStringList{QStringLiteral("--cert"), authority.serverCertificatePath(), QStringLiteral("--key"),
                                authority.serverKeyPath(), QStringLiteral("--exit-on-stdin-eof")} +
                        arguments);
    if (!waitForLine(QStringLiteral("PORT "))) {
        ADD_FAILURE() << "asr-substitute did not start: " << m_process.readAllStandardError().toStdString();
        return;
    }
    m_port = static_cast<quint16>(linesStartingWith(QStringLiteral("PORT ")).value(0).mid(5).toUInt());
}

SubstituteService::~SubstituteService()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

QString SubstituteService::endpoint(const QString& path) const
{
    return QStringLiteral("wss://localhost:%1%2").arg(m_port).arg(path);
}

void SubstituteService::readLines()
{
    m_partial += m_process.readAllStandardOutput();
    qsizetype newline;
    while ((newline = m_partial.indexOf('\n')) >= 0) {
        m_lines.append(QString::fromUtf8(m_partial.left(newline)));
        m_partial.remove(0, newline + 1);
    }
}

bool SubstituteService::waitForLine(const QString& prefix, int count)
{
    return QTest::qWaitFor(
               [&] {
                   readLines();
                   return linesStartingWith(prefix).size() >= count || m_process.state() == QProcess::NotRunning;
               },
               waitBoundMs) &&
           linesStartingWith(prefix).size() >= count;
}

QStringList SubstituteService::lines()
{
    readLines();
    return m_lines;
}

QStringList SubstituteService::linesStartingWith(const QString& prefix)
{
    QStringList matching;
    for (const QString& line : std::as_const(m_lines)) {
        if (line.startsWith(prefix)) {
            matching.append(line);
        }
    }
    return matching;
}

int SubstituteService::stop()
{
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(waitBoundMs)) {
        return -1;
    }
    readLines();
    return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
}
