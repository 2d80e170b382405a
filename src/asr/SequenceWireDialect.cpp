#include "asr/SequenceWireDialect.h"

#include "asr/RecognitionPayloads.h"

namespace {

using Kind = ServerMessage::Kind;

} // namespace

namespace {

// Everything of a sequence-numbered frame before its payload size.
QByteArray frameHead(quint8 messageType, quint8 flags, quint8 serialization, quint8 compression,
                     std::optional<qint32> sequence, qsizetype payloadRoom)
{
    QByteArray frame;
    frame.reserve(12 + payloadRoom);
    frame.append(char(0x11)); // version 1, a header of one 4-byte word
    frame.append(static_cast<char>(messageType << 4 | flags));
    frame.append(static_cast<char>(serialization << 4 | compression));
    frame.append(char(0x00));
    if (sequence) {
        RecognitionFrames::appendUInt32(frame, static_cast<quint32>(*sequence));
    }
    return frame;
}

} // namespace

QByteArray SequenceWireDialect::frameBytes(quint8 messageType, quint8 flags, quint8 serialization, quint8 compression,
                                           std::optional<qint32> sequence, const QByteArray& payload)
{
    QByteArray frame = frameHead(messageType, flags, serialization, compression, sequence, payload.size());
    RecognitionFrames::appendUInt32(frame, static_cast<quint32>(payload.size()));
    frame.append(payload);
    return frame;
}

EncodedFrame SequenceWireDialect::encode(quint8 messageType, quint8 flags, quint8 serialization,
                                         std::optional<qint32> sequence, const QByteArray& payload)
{
    QByteArray frame =
        frameHead(messageType, flags, serialization, RecognitionFrames::compressionGzip, sequence, payload.size());
    if (std::optional<CompressionError> error = RecognitionFrames::appendCompressedPayload(frame, payload)) {
        return *error;
    }
    ++m_sent;
    return frame;
}

EncodedFrame SequenceWireDialect::encodeRequest(const std::optional<RecognitionSettings>& settings)
{
    return encode(messageTypeFullRequest, 0, RecognitionFrames::serializationJson, std::nullopt,
                  RecognitionPayloads::sessionPayload(settings));
}

EncodedFrame SequenceWireDialect::encodeSessionStart(const std::optional<RecognitionSettings>& settings)
{
    // There is no second step in this framing; asking for one is asking for the request again.
    return encodeRequest(settings);
}

EncodedFrame SequenceWireDialect::encodeAudio(const QByteArray& pcm)
{
    return encode(messageTypeAudioOnly, 0, RecognitionFrames::serializationNone, std::nullopt, pcm);
}

EncodedFrame SequenceWireDialect::encodeFinish(const std::optional<RecognitionSettings>&)
{
    // An empty last packet, numbered with the negative of its position among all packets sent.
    return encode(messageTypeAudioOnly, flagNumbered | flagLast, RecognitionFrames::serializationNone, -(m_sent + 1),
                  QByteArray());
}

DecodedMessage SequenceWireDialect::decode(const QByteArray& message) const
{
    // 64-bit arithmetic: a size field near 2^32 must not wrap the bounds checks.
    const qint64 n = message.size();
    if (n < 4) {
        return ASRError(ASRError::Kind::invalidResponse);
    }
    const auto byte = [&message](qsizetype i) { return static_cast<quint8>(message.at(i)); };
    const qint64 header = (byte(0) & 0x0F) * 4;
    const quint8 type = byte(1) >> 4;
    const quint8 flags = byte(1) & 0x0F;
    const quint8 compression = byte(2) & 0x0F;

    ServerMessage decoded;
    if (type == messageTypeError) {
        const ASRError error = RecognitionFrames::parseServerError(message, header, compression);
        if (error.kind() != ASRError::Kind::serviceError) {
            return error; // cut short, or its message inflates past the limit
        }
        decoded.kind = Kind::error;
        decoded.failure = error;
        decoded.label = QStringLiteral("error frame %1").arg(error.code());
        return decoded;
    }
    if ((type != messageTypeFullResponse && type != messageTypeAcknowledgement) || flags > 3) {
        return decoded;
    }
    decoded.inDialect = true;
    decoded.label = QStringLiteral("response of type %1").arg(type);
    if (type == messageTypeAcknowledgement) {
        decoded.kind = Kind::acknowledged;
        return decoded;
    }
    qint64 offset = header + ((flags & flagNumbered) ? 4 : 0);
    if (n < offset + 4) {
        decoded.note = QStringLiteral("Doubao ASR ignored %1: too short").arg(decoded.label);
        return decoded;
    }
    const qint64 size = RecognitionFrames::readUInt32(message, offset);
    offset += 4;
    if (n < offset + size) {
        decoded.note = QStringLiteral("Doubao ASR ignored %1: shorter than its size").arg(decoded.label);
        return decoded;
    }
    QByteArray bytes = message.mid(offset, size);
    if (compression == RecognitionFrames::compressionGzip) {
        GzipResult inflated = GzipCodec::zlibTransform(bytes, true);
        if (!inflated.ok()) {
            return *inflated.error;
        }
        bytes = inflated.bytes;
    }
    decoded.kind = (flags & flagLast) ? Kind::final : Kind::partial;
    decoded.payload = RecognitionFrames::decodeUtf8(bytes);
    if (!decoded.payload && decoded.kind == Kind::partial) {
        decoded.kind = Kind::nothing; // an interim result that is not text shows nothing
    }
    return decoded;
}

bool SequenceWireDialect::recognizes(const QByteArray& message)
{
    const qint64 n = message.size();
    if (n < 4) {
        return false;
    }
    const quint8 type = static_cast<quint8>(message[1]) >> 4;
    const quint8 flags = static_cast<quint8>(message[1]) & 0x0F;
    const qint64 header = (static_cast<quint8>(message[0]) & 0x0F) * 4;
    if ((type != messageTypeFullResponse && type != messageTypeAcknowledgement) || flags > 3 || header < 4) {
        return false;
    }
    qint64 offset = header + ((flags & flagNumbered) ? 4 : 0);
    if (type == messageTypeAcknowledgement && offset == n) {
        return true; // an acknowledgement may carry no payload at all
    }
    if (n < offset + 4) {
        return false;
    }
    return offset + 4 + qint64(RecognitionFrames::readUInt32(message, offset)) == n;
}
