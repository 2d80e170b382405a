#include "permissions/PrivateXServer.h"

#include <QTest>

PrivateXServer::PrivateXServer(const QStringList& extraArguments)
{
    // -displayfd 1: the server picks a free display and prints its number once it accepts clients.
    // -noreset: by default an X server resets when its last client leaves, and a connection made
    // during the reset is refused. Nothing else holds this server open, so each probe that closes its
    // display would make the next one fail now and then.
    m_process.start(QStringLiteral("Xvfb"),
                    QStringList{QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                                QStringLiteral("tcp"), QStringLiteral("-noreset")} +
                        extraArguments);
    if (!m_process.waitForStarted(5000)) {
        return;
    }
    QByteArray output;
    const bool ready = QTest::qWaitFor(
        [&] {
            output += m_process.readAllStandardOutput();
            return output.contains('\n') || m_process.state() == QProcess::NotRunning;
        },
        10000);
    const QByteArray number = output.trimmed();
    if (ready && !number.isEmpty() && m_process.state() == QProcess::Running) {
        m_displayName = ':' + number;
    }
}

PrivateXServer::~PrivateXServer()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
}
