#pragma once

#include "asr/ASRError.h"
#include "asr/WebSocketWire.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QTimer>
#include <QUrl>
#include <chrono>
#include <optional>

class QSslSocket;

// The recogniser's WebSocket connection over TLS. QWebSocket keeps the answer to the opening
// handshake to itself, and the service puts there the one id its support asks for (X-Tt-Logid),
// so the handshake and the frames are done here on a QSslSocket. The certificate is checked the
// way every TLS connection of the program is. Messages over the size limit end the connection
// from their frame header, before they are read.
class RecognitionSocket : public QObject {
    Q_OBJECT

public:
    RecognitionSocket(qint64 maxMessageSize, QObject* parent = nullptr);
    ~RecognitionSocket() override;

    // Connects, and asks for the upgrade with the given extra headers once TLS is up.
    void open(const QUrl& url, const WebSocketWire::Headers& headers);
    bool isOpen() const { return m_state == State::open; }
    // Sends one binary message; false when the connection did not take it whole.
    bool sendBinary(const QByteArray& message);
    // Ends the connection with a close frame (or at once when it is not open yet) and deletes the
    // object once the service has answered it, or after a grace period. Nothing is emitted anymore.
    void closeAndDispose(quint16 code);

    // A header of the upgrade answer, also of one that refused the upgrade; empty when there was
    // none (yet). The name is given in lower case.
    QByteArray responseHeader(const QByteArray& lowerName) const;
    QString errorString() const;

    // How long a closed connection waits for the service's closing handshake.
    static constexpr std::chrono::milliseconds closeGrace{5000};
    // How long the body of a refused upgrade may take after its head; what has not come by then
    // is not waited for.
    void setRefusalBodyWait(std::chrono::milliseconds wait) { m_refusalBodyWait = wait; }

Q_SIGNALS:
    void opened();
    void binaryMessage(const QByteArray& message);
    void textMessage(const QString& message);
    // The connection ended without our asking: a transport failure, a refused upgrade, the
    // service's close frame, a message over the limit or a broken frame. Emitted once.
    void ended(const ASRError& error);

private:
    enum class State { connecting, upgrading, refused, open, ended, disposing };

    void encrypted();
    void readyRead();
    void readResponseHead();
    void readFrames();
    void readRefusalBody(bool ended);
    void handleFrameBytes(const QByteArray& bytes);
    void socketError();
    void socketDisconnected();
    void end(const ASRError& error, std::optional<quint16> closeCode = std::nullopt);
    void writeFrame(WebSocketWire::Opcode opcode, QByteArrayView payload);

    QSslSocket* m_socket;
    State m_state = State::connecting;
    QUrl m_url;
    WebSocketWire::Headers m_headers;
    QByteArray m_key;
    QByteArray m_head;
    WebSocketWire::UpgradeResponse m_response;
    WebSocketWire::FrameReader m_reader;
    QTimer m_grace;
    QByteArray m_refusalBody;
    QTimer m_refusalWait;
    std::chrono::milliseconds m_refusalBodyWait{2000};
};
