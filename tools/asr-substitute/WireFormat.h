#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <optional>

// The service side of the binary frame protocol, written independently of the client's code so
// that a mistake on one side is not mirrored on the other.
namespace WireFormat {

QByteArray gzip(const QByteArray& data);
// The whole input must be exactly one complete gzip member.
std::optional<QByteArray> gunzipStrict(const QByteArray& data);

// A client frame taken apart; `problem` says why it is not acceptable.
struct ClientFrame {
    int messageType = 0;
    int serialization = 0;
    quint32 event = 0;
    std::optional<QString> sessionID;
    QByteArray payload; // gunzipped
    QString problem;
};

// Checks the header bytes, the session-id field the event calls for, the length fields and the gzip
// payload. The payload's JSON is checked by the callers, which know which document to expect.
ClientFrame parseClientFrame(const QByteArray& frame);

// Checks a connection document ("" when it is fine) and a session document.
QString checkConnectionDocument(const QJsonObject& document);
QString checkSessionDocument(const QJsonObject& document);
// "language=zh-CN hotwords=…" of a session document, "-" for what it lacks, for the report.
QString describeSession(const QJsonObject& document);

// An event frame (message type 9, flags 4); the session-id field is written only when given.
QByteArray eventFrame(quint32 event, const std::optional<QByteArray>& sessionID,
                      const std::optional<QByteArray>& payload, bool compress);
// An error frame (message type 15) with a numeric code and a message.
QByteArray errorFrame(quint32 code, const QByteArray& message, bool compress);

bool isCanonicalUuid(const QString& text);
// A UUID in either case, as the service takes request ids.
bool isUuid(const QString& text);
bool isErrorFrame(const QByteArray& frame);

// The two framings a service may speak: numbered events (flags 4), or the published framing of
// packets that may carry a sequence number (flags 0 to 3).
enum class Dialect { event, sequence };
// How the client framed this message, judged from its flags; nothing when it is neither.
std::optional<Dialect> framedAs(const QByteArray& frame);
QString dialectName(Dialect dialect);

// A client frame of the sequence dialect taken apart; `problem` says why it is not acceptable.
struct SequenceClientFrame {
    int messageType = 0;
    int flags = 0;
    int serialization = 0;
    std::optional<qint32> sequence; // present when flags & 1
    QByteArray payload;             // gunzipped when the frame says gzip
    QString problem;
};
// Checks the header bytes, the sequence field the flags call for, the size field (exactly up to
// the end) and a gzip payload (exactly one member).
SequenceClientFrame parseSequenceClientFrame(const QByteArray& frame);

// The PCM of a WAV stream's first bytes (RIFF, WAVE, its chunks up to "data"); nothing when they
// are not a WAV header of 16 kHz, 16-bit mono PCM.
std::optional<QByteArray> pcmAfterWavHeader(const QByteArray& bytes);

// A full server response (message type 9) of the sequence dialect; the sequence number is
// written when given (flags & 1).
QByteArray sequenceResponse(int flags, std::optional<qint32> sequence, const QByteArray& payload, bool compress);

} // namespace WireFormat
