#pragma once

#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

// Runs tools/polish-substitute for one test: HTTPS on 127.0.0.1 with the test CA's server
// certificate, answering as scripted. Keeps its record of connections and requests readable.
class PolishSubstituteProcess {
public:
    // `script` is the JSON reply script (object or array); empty for the default echo reply.
    // `certificatePath`/`keyPath` override the test CA's server certificate.
    explicit PolishSubstituteProcess(const QByteArray& script = {}, const QString& certificatePath = {},
                                     const QString& keyPath = {});
    ~PolishSubstituteProcess();

    PolishSubstituteProcess(const PolishSubstituteProcess&) = delete;
    PolishSubstituteProcess& operator=(const PolishSubstituteProcess&) = delete;

    // Empty when the substitute started; otherwise what went wrong.
    QString startError() const { return m_startError; }
    QString endpoint(const QString& scheme = QStringLiteral("https")) const;

    QList<QJsonObject> requests() const;
    int connectionCount() const;
    // Lines the substitute wrote for requests that broke the exchange.
    QStringList violations() const;

private:
    QList<QJsonObject> events() const;

    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
    QString m_startError;
};
