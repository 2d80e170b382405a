#include "support/TestCertificateAuthority.h"

#include <QFile>
#include <QProcess>
#include <QSslConfiguration>

namespace {

bool runOpenssl(const QString& workDir, const QStringList& arguments)
{
    QProcess process;
    process.setWorkingDirectory(workDir);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("openssl"), arguments);
    if (!process.waitForFinished(30000)) {
        return false;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning("openssl %s failed: %s", qPrintable(arguments.join(QLatin1Char(' '))), process.readAll().constData());
        return false;
    }
    return true;
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TestCertificateAuthority& TestCertificateAuthority::instance()
{
    static TestCertificateAuthority authority;
    return authority;
}

TestCertificateAuthority::TestCertificateAuthority()
    : m_dir(std::make_unique<QTemporaryDir>())
{
    const QString d = m_dir->path();
    QFile ext(d + QStringLiteral("/server.ext"));
    if (!ext.open(QIODevice::WriteOnly)) {
        return;
    }
    ext.write("subjectAltName=DNS:localhost,IP:127.0.0.1,DNS:ark.cn-beijing.volces.com\n"
              "basicConstraints=CA:FALSE\n"
              "keyUsage=digitalSignature,keyEncipherment\n"
              "extendedKeyUsage=serverAuth\n");
    ext.close();
    const auto s = [](const char* text) { return QString::fromLatin1(text); };
    m_valid =
        runOpenssl(d, {s("ecparam"), s("-name"), s("prime256v1"), s("-genkey"), s("-noout"), s("-out"), s("ca.key")}) &&
        runOpenssl(d, {s("req"), s("-x509"), s("-new"), s("-key"), s("ca.key"), s("-sha256"), s("-days"), s("2"),
                       s("-subj"), s("/CN=Voxmere Test CA"), s("-out"), s("ca.pem")}) &&
        runOpenssl(
            d, {s("ecparam"), s("-name"), s("prime256v1"), s("-genkey"), s("-noout"), s("-out"), s("server.key")}) &&
        runOpenssl(d, {s("req"), s("-new"), s("-key"), s("server.key"), s("-subj"), s("/CN=localhost"), s("-out"),
                       s("server.csr")}) &&
        runOpenssl(d, {s("x509"), s("-req"), s("-in"), s("server.csr"), s("-CA"), s("ca.pem"), s("-CAkey"), s("ca.key"),
                       s("-CAcreateserial"), s("-days"), s("2"), s("-sha256"), s("-extfile"), s("server.ext"),
                       s("-out"), s("server.pem")});
}

QString TestCertificateAuthority::caCertificatePath() const
{
    return m_dir->path() + QStringLiteral("/ca.pem");
}

QString TestCertificateAuthority::serverCertificatePath() const
{
    return m_dir->path() + QStringLiteral("/server.pem");
}

QString TestCertificateAuthority::serverKeyPath() const
{
    return m_dir->path() + QStringLiteral("/server.key");
}

QSslCertificate TestCertificateAuthority::caCertificate() const
{
    return QSslCertificate(readAll(caCertificatePath()), QSsl::Pem);
}

QSslCertificate TestCertificateAuthority::serverCertificate() const
{
    return QSslCertificate(readAll(serverCertificatePath()), QSsl::Pem);
}

QSslKey TestCertificateAuthority::serverKey() const
{
    return QSslKey(readAll(serverKeyPath()), QSsl::Ec, QSsl::Pem);
}

void TestCertificateAuthority::trustInDefaultConfiguration() const
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.addCaCertificate(caCertificate());
    QSslConfiguration::setDefaultConfiguration(configuration);
}
