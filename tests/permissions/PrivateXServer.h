#pragma once

#include <QByteArray>
#include <QProcess>
#include <QStringList>

// An X server of the test's own (Xvfb on a free display), for desktops the shared one is not:
// e.g. one started with "-extension XTEST" has no synthetic keys.
class PrivateXServer {
public:
    explicit PrivateXServer(const QStringList& extraArguments = {});
    ~PrivateXServer();
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    bool isRunning() const { return !m_displayName.isEmpty(); }
    // ":N"
    QByteArray displayName() const { return m_displayName; }

private:
    QProcess m_process;
    QByteArray m_displayName;
};
