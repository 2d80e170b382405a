#pragma once

#include "Report.h"
#include "Script.h"
#include "WireFormat.h"

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

class QWebSocket;
class SequenceExchange;

// The fixed texts of the misbehaving actions, so that tests know what was sent.
QString controlsTranscript();
QByteArray hugeText();
QString longCloseReason();

// One client connection: checks every frame the client sends against the exchange and answers
// as the script says. The first frame shows the client's framing: the event-numbered exchange is
// served here, the sequence-numbered one by a SequenceExchange, and a framing the endpoint does
// not speak is refused the way the script says.
class Exchange : public QObject {
    Q_OBJECT

public:
    Exchange(QWebSocket* socket, const Script& script, Report& report, QString requestID, QString path,
             QObject* parent);

private:
    enum class Expecting { startConnection, startSession, audioOrFinish, nothing };

    void binaryMessage(const QByteArray& message);
    void refuseDialect(WireFormat::Dialect framed, int flags);
    void onStartConnection(const QByteArray& payload);
    void onStartSession(const QString& sessionID, const QByteArray& payload);
    void onAudio(const QString& sessionID, const QByteArray& pcm);
    void onFinishSession(const QString& sessionID, const QByteArray& payload);
    bool checkSessionID(const QString& sessionID, const char* frameName);

    // Runs the phase's scripted action, or `normal` when the script says nothing for it.
    void answer(Phase phase, quint32 normalEvent, std::function<void()> normal);
    void send(const QByteArray& frame);
    QByteArray resultDocument(const QString& text) const;
    QByteArray finalDocument() const;
    // The session id and payload the phase's normal answer carries.
    std::optional<QByteArray> normalSessionID(quint32 event) const;
    QByteArray normalPayload(quint32 event) const;
    // An event frame marked gzip whose payload bytes are sent exactly as given.
    void sendMarkedGzip(quint32 event, const QByteArray& payloadBytes);
    void repeatSessionStarted();

    QWebSocket* m_socket;
    const Script& m_script;
    Report& m_report;
    QString m_requestID;
    QString m_path;
    std::optional<WireFormat::Dialect> m_dialect;
    SequenceExchange* m_sequence = nullptr;
    bool m_refused = false;
    QString m_sessionID;
    Expecting m_expecting = Expecting::startConnection;
    int m_audioFrames = 0;
};
