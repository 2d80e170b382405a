/*
 * Starts the polish-substitute program as a child process, learns its port from the first line it
 * prints, and reads back the files it writes. The constructor does the whole start and blocks
 * meanwhile; on failure it leaves a text in m_startError, which a test has to check before it uses
 * endpoint(). The record and the violations live in m_dir and are read afresh on each call, so a
 * result shows what was written up to then.
 */
#include "PolishSubstituteProcess.h"

#include "support/TestCertificateAuthority.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <QJsonDocument>

PolishSubstituteProcess::PolishSubstituteProcess(const QByteArray& script, const QString& certificatePath,
                                                 const QString& keyPath)
{
    const QString program = TestEnvironment::builtProgram(QStringLiteral("polish-substitute"));
    if (program.isEmpty()) {
        m_startError = QStringLiteral("polish-substitute is not built");
        return;
    }
    const TestCertificateAuthority& authority = TestCertificateAuthority::instance();
    // Certificate and key fall back separately, so an override needs both, or one would be paired
    // with the test CA's other half. Port 0 lets the system pick a free port, which is why it is
    // read back below.
    QStringList arguments{
        QStringLiteral("--cert"),       certificatePath.isEmpty() ? authority.serverCertificatePath() : certificatePath,
        QStringLiteral("--key"),        keyPath.isEmpty() ? authority.serverKeyPath() : keyPath,
        QStringLiteral("--port"),       QStringLiteral("0"),
        QStringLiteral("--record"),     m_dir.filePath(QStringLiteral("record.jsonl")),
        QStringLiteral("--violations"), m_dir.filePath(QStringLiteral("violations.txt")),
    };
    // The file closes at the end of this block, which flushes it before the process starts and
    // reads it.
    if (!script.isEmpty()) {
        QFile file(m_dir.filePath(QStringLiteral("script.json")));
        if (!file.open(QIODevice::WriteOnly) || file.write(script) != script.size()) {
            m_startError = QStringLiteral("cannot write the script");
            return;
        }
        arguments << QStringLiteral("--script") << file.fileName();
    }
    // Standard error goes to the test's own output; standard output stays readable here, as it
    // carries the port.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(program, arguments);
    if (!m_process.waitForStarted(10000)) {
        m_startError = QStringLiteral("polish-substitute did not start");
        return;
    }
    // One read may bring only part of the line. The state check ends the loop when the program
    // exits early.
    while (!m_process.canReadLine() && m_process.state() == QProcess::Running) {
        m_process.waitForReadyRead(10000);
    }
    bool ok = false;
    m_port = static_cast<quint16>(m_process.readLine().trimmed().toUInt(&ok));
    if (!ok || m_port == 0) {
        m_startError = QStringLiteral("polish-substitute did not report its port");
    }
}

PolishSubstituteProcess::~PolishSubstituteProcess()
{
    // m_dir is destroyed after m_process, so the program is ended first and no longer writes while
    // its directory is removed.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

QString PolishSubstituteProcess::endpoint(const QString& scheme) const
{
    return QStringLiteral("%1://127.0.0.1:%2/api/v3/chat/completions").arg(scheme).arg(m_port);
}

QList<QJsonObject> PolishSubstituteProcess::events() const
{
    QFile file(m_dir.filePath(QStringLiteral("record.jsonl")));
    QList<QJsonObject> result;
    if (!file.open(QIODevice::ReadOnly)) {
        return result;
    }
    while (!file.atEnd()) {
        // A line that is not a JSON object becomes an empty object, which requests() and
        // connectionCount() both pass over.
        result << QJsonDocument::fromJson(file.readLine()).object();
    }
    return result;
}

QList<QJsonObject> PolishSubstituteProcess::requests() const
{
    QList<QJsonObject> result;
    for (const QJsonObject& event : events()) {
        if (event.value(QLatin1String("event")).toString() == QLatin1String("request")) {
            result << event;
        }
    }
    return result;
}

int PolishSubstituteProcess::connectionCount() const
{
    int count = 0;
    for (const QJsonObject& event : events()) {
        count += event.value(QLatin1String("event")).toString() == QLatin1String("connection") ? 1 : 0;
    }
    return count;
}

QStringList PolishSubstituteProcess::violations() const
{
    QFile file(m_dir.filePath(QStringLiteral("violations.txt")));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}
