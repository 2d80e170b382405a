#pragma once

#include "Report.h"
#include "Script.h"

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

class QWebSocket;

// One client connection in the sequence-numbered framing the service publishes: a full request,
// audio packets, a last packet. Every packet counts: a numbered packet must carry its position
// among all the packets of the connection, and a numbered last packet the negative of it, or the
// exchange is refused with error 45000000 as the service refuses it. The service's answers are
// full responses: the request's, one interim result per audio packet (numbered on the older
// "/bigmodel" path), and the final result, numbered negative and marked last.
class SequenceExchange : public QObject {
    Q_OBJECT

public:
    SequenceExchange(QWebSocket* socket, const Script& script, Report& report, QString path, QObject* parent);

    void binaryMessage(const QByteArray& message);

private:
    enum class Expecting { request, audioOrLast, nothing };

    void onRequest(const QByteArray& payload);
    void onAudio(const QByteArray& pcm);
    void onLast(const QByteArray& pcm);
    void record(const QByteArray& received);
    // An error frame, and the end of the connection when the script says so.
    void sendError(const QByteArray& frame);
    // Runs the phase's scripted action, or `normal` when the script says nothing for it.
    void answer(Phase phase, std::function<void()> normal);
    void sendResult(const QByteArray& document, bool last);
    QByteArray resultDocument(const QString& text) const;
    QByteArray finalDocument() const;

    QWebSocket* m_socket;
    const Script& m_script;
    Report& m_report;
    bool m_numberedResults;
    Expecting m_expecting = Expecting::request;
    qint32 m_received = 0; // packets received on this connection
    qint32 m_answers = 0;  // results sent
    qint64 m_audioBytes = 0;
    int m_audioPackets = 0;
    bool m_wav = false; // the request's audio.format: the first audio packet starts with a WAV header
};
