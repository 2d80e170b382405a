#pragma once

#include "Report.h"
#include "Script.h"

#include <QHash>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QWebSocketServer>

class QSslSocket;

// Listens for TLS connections on loopback, reads and checks the WebSocket upgrade request itself
// (so it can see the headers and refuse with any status), then hands the socket to a
// QWebSocketServer for the WebSocket side.
class SubstituteServer : public QTcpServer {
    Q_OBJECT

public:
    SubstituteServer(Script script, QSslConfiguration tls, Report& report, QObject* parent = nullptr);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    void upgradeRequestArrived(QSslSocket* socket);
    void refuseAsTheServiceDoes(QSslSocket* socket, int status, const QByteArray& resource);
    void checkHeaders(const QHash<QByteArray, QByteArray>& headers, const QByteArray& path);
    void webSocketArrived();

    Script m_script;
    QSslConfiguration m_tls;
    Report& m_report;
    QWebSocketServer m_webSockets;
    struct Upgrade {
        QString requestID;
        QString path;
    };
    QHash<quint16, Upgrade> m_upgrades; // by the client's port, until its WebSocket appears
};
