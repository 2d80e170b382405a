/*
 * Writes and reads the binary frames of the event dialect, in which a request names an event
 * number and, from the session start on, the session id. The encode methods pair an event with its
 * payload and leave the layout to RecognitionFrames::encodeFrame(). decode() parses a reply and
 * interpret() turns its event into a ServerMessage for the session to act on. The object holds no
 * progress of its own: the order of request, session start, audio and finish is the caller's to
 * keep. recognizes() stands apart and judges raw bytes by their shape.
 */
#include "asr/EventWireDialect.h"

#include "asr/RecognitionPayloads.h"

namespace {

using Kind = ServerMessage::Kind;

ServerMessage ignored(const QString& label, const char* why)
{
    // Marking the message inDialect matters even though it is ignored: DoubaoASRSession would
    // otherwise test it against the other dialect and might call it foreign.
    ServerMessage message;
    message.inDialect = true;
    message.label = label;
    message.note = QStringLiteral("Doubao ASR ignored %1: %2").arg(label, QLatin1String(why));
    return message;
}

} // namespace

EventWireDialect::EventWireDialect(QString sessionID)
    : m_sessionID(std::move(sessionID))
{
}

EncodedFrame EventWireDialect::encodeRequest(const std::optional<RecognitionSettings>& settings)
{
    return RecognitionFrames::encodeFrame(RecognitionFrames::messageTypeRequest, RecognitionEvent::startConnection,
                                          std::nullopt, RecognitionFrames::serializationJson,
                                          RecognitionPayloads::connectionPayload(settings));
}

EncodedFrame EventWireDialect::encodeSessionStart(const std::optional<RecognitionSettings>& settings)
{
    return RecognitionFrames::encodeFrame(RecognitionFrames::messageTypeRequest, RecognitionEvent::startSession,
                                          m_sessionID, RecognitionFrames::serializationJson,
                                          RecognitionPayloads::sessionPayload(settings));
}

EncodedFrame EventWireDialect::encodeAudio(const QByteArray& pcm)
{
    return RecognitionFrames::encodeFrame(RecognitionFrames::messageTypeAudio, RecognitionEvent::taskRequest,
                                          m_sessionID, RecognitionFrames::serializationNone, pcm);
}

EncodedFrame EventWireDialect::encodeFinish(const std::optional<RecognitionSettings>& settings)
{
    // FinishSession carries the connection document, built afresh.
    return RecognitionFrames::encodeFrame(RecognitionFrames::messageTypeRequest, RecognitionEvent::finishSession,
                                          m_sessionID, RecognitionFrames::serializationJson,
                                          RecognitionPayloads::connectionPayload(settings));
}

DecodedMessage EventWireDialect::decode(const QByteArray& message) const
{
    const DecodedFrame decoded = RecognitionFrames::decode(message);
    if (const auto* response = std::get_if<EventResponse>(&decoded)) {
        return interpret(*response, m_sessionID);
    }
    if (const auto* error = std::get_if<ASRError>(&decoded)) {
        // A service error travels on as a message, so that DoubaoASRSession logs the service's
        // words and lets its state decide; an ASRError returned directly ends the session at once.
        if (error->kind() == ASRError::Kind::serviceError) {
            ServerMessage frame;
            frame.kind = Kind::error;
            frame.failure = *error;
            frame.label = QStringLiteral("error frame %1").arg(error->code());
            return frame;
        }
        return *error;
    }
    if (const auto* compression = std::get_if<CompressionError>(&decoded)) {
        return *compression;
    }
    return ServerMessage{};
}

ServerMessage EventWireDialect::interpret(const EventResponse& response, const QString& sessionID)
{
    const QString label = QStringLiteral("event %1").arg(response.event);
    const std::optional<RecognitionEvent> event = RecognitionFrames::eventFromRaw(response.event);
    if (!event) {
        return ignored(label, "unknown event");
    }
    // An answer without a session id counts as another session's.
    const bool ours = response.sessionID.has_value() && *response.sessionID == sessionID;
    ServerMessage message;
    message.inDialect = true;
    message.label = label;
    switch (*event) {
    case RecognitionEvent::connectionStarted:
        // The connection has no session yet, so no id to check.
        message.kind = Kind::connectionStarted;
        return message;
    case RecognitionEvent::connectionFailed:
        message.kind = Kind::refused;
        message.failure = ASRError::server(response.payload.value_or(QStringLiteral("连接失败")));
        return message;
    case RecognitionEvent::sessionStarted:
        if (!ours) {
            return ignored(label, "another session");
        }
        message.kind = Kind::sessionStarted;
        return message;
    case RecognitionEvent::interimResult:
    case RecognitionEvent::recognitionResult:
        if (!ours) {
            return ignored(label, "another session");
        }
        if (response.payload) {
            message.kind = Kind::partial;
            message.payload = response.payload;
        }
        return message;
    case RecognitionEvent::sessionFinished:
        if (!ours) {
            return ignored(label, "another session");
        }
        // The payload may be absent here; the message still counts as final.
        message.kind = Kind::final;
        message.payload = response.payload;
        return message;
    // The first four are events the client itself sends; all five end up ignored with a note.
    case RecognitionEvent::startConnection:
    case RecognitionEvent::startSession:
    case RecognitionEvent::finishSession:
    case RecognitionEvent::taskRequest:
    case RecognitionEvent::recognitionEnded:
        break;
    }
    return ignored(label, "not an answer the client acts on");
}

bool EventWireDialect::recognizes(const QByteArray& message)
{
    const qint64 n = message.size();
    // Eight bytes hold the shortest candidate: a 4-byte header and the event number.
    if (n < 8) {
        return false;
    }
    const quint8 type = static_cast<quint8>(message[1]) >> 4;
    const quint8 flags = static_cast<quint8>(message[1]) & 0x0F;
    // The low half of byte 0 counts the header in 4-byte words: 0x11 gives 1 * 4 = 4, so the event
    // number is read at offset 4.
    const qint64 header = (static_cast<quint8>(message[0]) & 0x0F) * 4;
    if ((type != RecognitionFrames::messageTypeEvent && type != RecognitionFrames::messageTypeEventAlternate) ||
        flags != RecognitionFrames::flagsEventNumber || header < 4 || n < header + 4) {
        return false;
    }
    switch (RecognitionFrames::readUInt32(message, header)) {
    case 50:
    case 51:
    case 150:
    case 152:
    case 450:
    case 451:
    case 459:
        break;
    default:
        return false;
    }
    // Then nothing, or a session id, or a session id and a payload, ending exactly at the end.
    qint64 offset = header + 4;
    // With a 4-byte header, offset starts at 8. A 36-byte session id moves it to 48, and a 10-byte
    // payload to 62, which must equal the message size. A declared length past the end leaves
    // offset above n, ends the loop and fails the last comparison.
    for (int field = 0; field < 2 && offset < n; ++field) {
        if (n < offset + 4) {
            return false;
        }
        // Widened to 64 bits because a declared length near 4 GiB would wrap in 32-bit arithmetic.
        offset += 4 + qint64(RecognitionFrames::readUInt32(message, offset));
    }
    return offset == n;
}
