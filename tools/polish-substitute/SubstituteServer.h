#pragma once

#include "ChatRequestCheck.h"
#include "ScriptedReply.h"

#include <QList>
#include <QObject>
#include <QSslServer>
#include <QString>

class QSslSocket;

// HTTPS/1.1 on loopback. Each connection carries one request; the answer closes it.
class SubstituteServer : public QObject {
    Q_OBJECT

public:
    struct Options {
        QList<ScriptedReply> replies; // the n-th request gets the n-th reply; the last one repeats
        QString recordPath;           // JSON lines: every connection and request (key only as a digest)
        QString violationsPath;       // one line per request that broke the exchange
    };

    SubstituteServer(const QSslConfiguration& tls, Options options, QObject* parent = nullptr);

    // Listens on 127.0.0.1; port 0 picks a free one. Returns the port, or 0 on failure.
    quint16 listen(quint16 port);
    QString errorString() const { return m_server.errorString(); }

private:
    void accept();
    void readRequest(QSslSocket* socket);
    void answer(QSslSocket* socket, const ChatRequest& request);
    void send(QSslSocket* socket, int status, const QByteArray& contentType, const QByteArray& body);
    void sendReply(QSslSocket* socket, const ScriptedReply& reply, const QByteArray& plainBody);
    void record(const QJsonObject& event);
    void reportViolations(const QStringList& violations);

    QSslServer m_server;
    Options m_options;
    int m_requestCount = 0;
};
