#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <optional>

// The byte level of a client WebSocket (RFC 6455): the opening handshake and the frames, without
// any I/O, so that both can be tested and fuzzed on their own.
namespace WebSocketWire {

using Headers = QList<QPair<QByteArray, QByteArray>>;

// A response head longer than this is not a WebSocket upgrade answer worth reading.
inline constexpr qsizetype maxResponseHeadSize = 16 * 1024;

enum class Opcode : quint8 { continuation = 0, text = 1, binary = 2, close = 8, ping = 9, pong = 10 };

// The upgrade request for url with the given key, followed by the extra headers in their order.
QByteArray upgradeRequest(const QUrl& url, const QByteArray& key, const Headers& headers);

// The Sec-WebSocket-Accept value a server must answer key with.
QByteArray acceptFor(const QByteArray& key);

struct UpgradeResponse {
    int status = 0;
    QByteArray reason;
    Headers headers; // names in lower case, values trimmed, in the order received

    // The first value of the header (name in lower case); empty when absent.
    QByteArray header(const QByteArray& lowerName) const;
};

// The head of a response: its status line and header lines, up to and including the blank line
// that ends them. Nothing when it is not an HTTP/1.x response head.
std::optional<UpgradeResponse> parseUpgradeResponse(QByteArrayView head);

// Empty when the response accepts the upgrade asked for with key; otherwise why it does not.
QString refusal(const UpgradeResponse& response, const QByteArray& key);

// One complete client frame: FIN set, payload masked with maskKey, as clients must.
QByteArray clientFrame(Opcode opcode, QByteArrayView payload, quint32 maskKey);

// The payload of a close frame with this code and no reason.
QByteArray closePayload(quint16 code);

struct ClosePayload {
    int code = 1005; // "no status received" when the frame carried none
    QString reason;
};
// Nothing when the payload cannot be a close payload (a lone byte).
std::optional<ClosePayload> parseClosePayload(QByteArrayView payload);

// Reads the frames a server sends and puts fragmented messages together. Nothing is kept beyond
// the message being assembled and one frame: a frame that would take a message past the limit is
// refused from its header, before its payload is read.
class FrameReader {
public:
    explicit FrameReader(qint64 maxMessageSize);

    struct Event {
        enum class Kind { binary, text, ping, pong, close, tooLarge, protocolError };
        Kind kind;
        QByteArray payload; // the message, or the control frame's payload
    };

    // Takes the next bytes of the stream and answers what they completed, in order. After a
    // tooLarge or protocolError event the reader takes nothing more.
    QList<Event> feed(QByteArrayView bytes);
    // Bytes received but not yet part of a complete frame or message.
    qint64 bufferedBytes() const { return m_buffer.size() + m_message.size(); }

private:
    // One frame from the buffer, when it is complete; advances m_offset.
    std::optional<Event> next(bool* complete);

    qint64 m_maxMessageSize;
    QByteArray m_buffer;
    qsizetype m_offset = 0;
    QByteArray m_message;
    std::optional<Opcode> m_messageOpcode; // set while a fragmented message is being assembled
    bool m_broken = false;
};

} // namespace WebSocketWire
