/*
 * Applies two machine-wide changes in constructors and reverts them in destructors: a marked line
 * in the hosts file and a CA certificate in the system store. A constructor that fails does not
 * throw; it leaves a message for error(), and the destructor still undoes whatever was begun. The
 * hosts half strips marked lines before it takes its backup, so a leftover from a killed run is
 * never restored. The certificate half needs update-ca-certificates to run before a copied or
 * removed file takes effect.
 */
#include "MachineOverrides.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace {

// Marks the lines this test adds, so a run killed before its clean-up is repaired by the next.
const QByteArray hostsMarker = QByteArrayLiteral("# voxmere-end-to-end-test");
constexpr int commandBoundMs = 60000;

QByteArray withoutMarkedLines(const QByteArray& content)
{
    QByteArray kept;
    qsizetype start = 0;
    while (start < content.size()) {
        qsizetype end = content.indexOf('\n', start);
        // The newline stays with its line, and a last line without one runs to the end, so
        // unmarked bytes come back exactly: "a\nb" is handled as "a\n" and "b".
        end = end < 0 ? content.size() : end + 1;
        const QByteArray line = content.mid(start, end - start);
        if (!line.contains(hostsMarker)) {
            kept += line;
        }
        start = end;
    }
    return kept;
}

// Rewrites in place rather than by rename: /etc/hosts is often a bind mount in containers.
bool writeInPlace(const QString& path, const QByteArray& content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size() &&
           file.flush();
}

QString runCommand(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // Also false when the program could not be started, so that case ends in the same message.
    if (!process.waitForFinished(commandBoundMs)) {
        process.kill();
        process.waitForFinished();
        return program + QStringLiteral(" did not finish");
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        return QStringLiteral("%1 failed: %2").arg(program, QString::fromLocal8Bit(process.readAll()));
    }
    return {};
}

} // namespace

QString HostsFileMapping::path()
{
    return QStringLiteral("/etc/hosts");
}

HostsFileMapping::HostsFileMapping(const QString& hostName, const QString& address)
{
    QFile file(path());
    if (!file.open(QIODevice::ReadOnly)) {
        m_error = QStringLiteral("cannot read %1: %2").arg(path(), file.errorString());
        return;
    }
    const QByteArray current = file.readAll();
    file.close();
    m_original = withoutMarkedLines(current);
    QByteArray mapped = m_original;
    if (!mapped.isEmpty() && !mapped.endsWith('\n')) {
        mapped += '\n';
    }
    mapped += address.toLatin1() + ' ' + hostName.toLatin1() + ' ' + hostsMarker + '\n';
    // Set before the write, because truncation may already have emptied the file when the write
    // fails; the destructor then puts the backup back.
    m_changed = true;
    if (!writeInPlace(path(), mapped)) {
        m_error = QStringLiteral("cannot write %1").arg(path());
    }
}

HostsFileMapping::~HostsFileMapping()
{
    if (m_changed && !writeInPlace(path(), m_original)) {
        qWarning("could not restore %s", qPrintable(path()));
    }
}

QString SystemTrustedCertificate::installedPath()
{
    return QStringLiteral("/usr/local/share/ca-certificates/voxmere-e2e-test-ca.crt");
}

SystemTrustedCertificate::SystemTrustedCertificate(const QString& caCertificatePath)
{
    QFile::remove(installedPath()); // left by a killed run
    // Set before the copy, so the destructor cleans up after a failed copy too.
    m_installed = true;
    if (!QFile::copy(caCertificatePath, installedPath())) {
        m_error = QStringLiteral("cannot copy the CA certificate to %1").arg(installedPath());
        return;
    }
    m_error = runCommand(QStringLiteral("update-ca-certificates"), {});
}

SystemTrustedCertificate::~SystemTrustedCertificate()
{
    if (!m_installed) {
        return;
    }
    QFile::remove(installedPath());
    // --fresh rebuilds the store from scratch, so no link to the removed certificate survives.
    const QString error = runCommand(QStringLiteral("update-ca-certificates"), {QStringLiteral("--fresh")});
    if (!error.isEmpty()) {
        qWarning("%s", qPrintable(error));
    }
}
