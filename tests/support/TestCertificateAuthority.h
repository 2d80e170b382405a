#pragma once

#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QTemporaryDir>
#include <memory>

// A throw-away certificate authority and a server certificate for localhost, 127.0.0.1 and the
// chat-completions host (the end-to-end run maps that name to loopback), made with openssl for
// one test process. Clients trust it only after
// trustInDefaultConfiguration(); nothing else on the machine trusts it.
class TestCertificateAuthority {
public:
    // The process-wide instance, created on first use; fails the calling test when openssl fails.
    static TestCertificateAuthority& instance();

    QString caCertificatePath() const;
    QString serverCertificatePath() const;
    QString serverKeyPath() const;
    QSslCertificate caCertificate() const;
    QSslCertificate serverCertificate() const;
    QSslKey serverKey() const;
    bool isValid() const { return m_valid; }

    // Adds the CA to QSslConfiguration::defaultConfiguration() of this process.
    void trustInDefaultConfiguration() const;

private:
    TestCertificateAuthority();

    std::unique_ptr<QTemporaryDir> m_dir;
    bool m_valid = false;
};
