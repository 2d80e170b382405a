#pragma once

#include <QByteArray>
#include <QString>

// Changes to the machine that an end-to-end run needs and undoes when it ends, pass or fail.
// Both need root; both repair what a killed earlier run left behind before they start.

// Maps one host name to an address with a marked line in /etc/hosts. The file is rewritten in
// place (it may be a bind mount) and gets its exact earlier bytes back afterwards.
class HostsFileMapping {
public:
    HostsFileMapping(const QString& hostName, const QString& address);
    ~HostsFileMapping();
    HostsFileMapping(const HostsFileMapping&) = delete;
    HostsFileMapping& operator=(const HostsFileMapping&) = delete;

    // "" when the mapping is in place; otherwise what went wrong.
    QString error() const { return m_error; }

    static QString path();

private:
    QByteArray m_original;
    bool m_changed = false;
    QString m_error;
};

// Trusts a CA certificate system-wide through the distribution's ca-certificates store.
class SystemTrustedCertificate {
public:
    explicit SystemTrustedCertificate(const QString& caCertificatePath);
    ~SystemTrustedCertificate();
    SystemTrustedCertificate(const SystemTrustedCertificate&) = delete;
    SystemTrustedCertificate& operator=(const SystemTrustedCertificate&) = delete;

    QString error() const { return m_error; }

    static QString installedPath();

private:
    bool m_installed = false;
    QString m_error;
};
