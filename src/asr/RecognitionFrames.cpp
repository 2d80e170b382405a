/*
 * Builds and reads the binary frames exchanged with the recognition service. On the way out,
 * frameHead writes the four header bytes, the event number and an optional session id, and the
 * payload's size and bytes follow; encodeFrame compresses straight into the frame, while
 * frameBytes takes bytes already compressed. On the way in, decode picks a body parser by message
 * type and returns an event, a failure or an ignored frame. Integers are big-endian. Nothing is
 * kept between calls, so the offset given to parseEvent is the only cursor.
 */
#include "asr/RecognitionFrames.h"

#include <QStringDecoder>

namespace RecognitionFrames {

// Checks membership, since a bare cast would accept a number that names no enumerator: 152 gives
// sessionFinished, 151 gives nothing. A new enumerator has to be listed here too, or it is treated
// as unknown.
std::optional<RecognitionEvent> eventFromRaw(quint32 raw)
{
    switch (static_cast<RecognitionEvent>(raw)) {
    case RecognitionEvent::startConnection:
    case RecognitionEvent::connectionStarted:
    case RecognitionEvent::connectionFailed:
    case RecognitionEvent::startSession:
    case RecognitionEvent::finishSession:
    case RecognitionEvent::sessionStarted:
    case RecognitionEvent::sessionFinished:
    case RecognitionEvent::taskRequest:
    case RecognitionEvent::interimResult:
    case RecognitionEvent::recognitionResult:
    case RecognitionEvent::recognitionEnded:
        return static_cast<RecognitionEvent>(raw);
    }
    return std::nullopt;
}

quint32 readUInt32(const QByteArray& data, qsizetype offset)
{
    quint32 value = 0;
    for (qsizetype i = offset; i < offset + 4; ++i) {
        // The quint8 cast matters where char is signed: without it a byte such as C2 would be
        // added as a negative number. Bytes 00 00 01 C2 give 1 * 256 + 194 = 450.
        value = value * 256 + static_cast<quint8>(data.at(i));
    }
    return value;
}

void appendUInt32(QByteArray& out, quint32 value)
{
    out.append(static_cast<char>((value >> 24) & 0xFF));
    out.append(static_cast<char>((value >> 16) & 0xFF));
    out.append(static_cast<char>((value >> 8) & 0xFF));
    out.append(static_cast<char>(value & 0xFF));
}

namespace {

// Everything of an event-numbered frame before its payload size.
QByteArray frameHead(quint8 messageType, RecognitionEvent event, const std::optional<QString>& sessionID,
                     quint8 serialization, qsizetype payloadRoom)
{
    QByteArray frame;
    // 16 covers the header, the event number, the id length and the payload size, four bytes each.
    // A UTF-16 unit takes at most 3 bytes in UTF-8. This is only a reservation, so a payload
    // larger than payloadRoom still fits by growing the array.
    frame.reserve(16 + payloadRoom + (sessionID ? sessionID->size() * 3 : 0));
    // The low four bits count the header in 4-byte words, which is how decode finds the body: 1
    // means the 4 bytes ending with the 0x00 below.
    frame.append(char(0x11));
    // Type in the high four bits, flags in the low four: a request (1) with an event number (4)
    // gives 0x14.
    frame.append(static_cast<char>(messageType * 16 + flagsEventNumber));
    frame.append(static_cast<char>(serialization * 16 + compressionGzip));
    frame.append(char(0x00));
    appendUInt32(frame, static_cast<quint32>(event));
    if (sessionID) {
        const QByteArray id = sessionID->toUtf8();
        // The length counts UTF-8 bytes, not QString units, so it is taken after the conversion.
        appendUInt32(frame, static_cast<quint32>(id.size()));
        frame.append(id);
    }
    return frame;
}

} // namespace

QByteArray frameBytes(quint8 messageType, RecognitionEvent event, const std::optional<QString>& sessionID,
                      quint8 serialization, const QByteArray& compressedPayload)
{
    QByteArray frame = frameHead(messageType, event, sessionID, serialization, compressedPayload.size());
    appendUInt32(frame, static_cast<quint32>(compressedPayload.size()));
    frame.append(compressedPayload);
    return frame;
}

std::optional<CompressionError> appendCompressedPayload(QByteArray& frame, const QByteArray& payload)
{
    const qsizetype sizeAt = frame.size();
    // The compressed size is unknown until deflate has run, so four zero bytes hold its place and
    // are overwritten below.
    appendUInt32(frame, 0);
    if (std::optional<CompressionError> error = GzipCodec::appendGzip(payload, frame)) {
        // appendGzip restores the frame only to the state it was given, so the placeholder has to
        // be removed here.
        frame.truncate(sizeAt);
        return error;
    }
    // Leaves out the size field itself: with sizeAt 12 and a frame that ends at 46, the member is
    // 46 - 12 - 4 = 30 bytes.
    const auto size = static_cast<quint32>(frame.size() - sizeAt - 4);
    for (int i = 0; i < 4; ++i) {
        frame[sizeAt + i] = static_cast<char>((size >> (24 - 8 * i)) & 0xFF);
    }
    return std::nullopt;
}

EncodedFrame encodeFrame(quint8 messageType, RecognitionEvent event, const std::optional<QString>& sessionID,
                         quint8 serialization, const QByteArray& payload)
{
    QByteArray frame = frameHead(messageType, event, sessionID, serialization, payload.size());
    if (std::optional<CompressionError> error = appendCompressedPayload(frame, payload)) {
        return *error;
    }
    return frame;
}

std::optional<QString> decodeUtf8(const QByteArray& bytes)
{
    // Keep a leading BOM as a character: the bytes are taken exactly as they came.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    // The QString type forces the conversion here. decode returns a lazy proxy, so with auto the
    // hasError check would run before any byte was decoded.
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return text;
}

std::variant<std::optional<EventResponse>, CompressionError> parseEvent(const QByteArray& data, qsizetype& offset,
                                                                        quint8 compression)
{
    // 64-bit arithmetic: a length field near 2^32 must not wrap the bounds checks.
    const qint64 n = data.size();
    if (n < qint64(offset) + 4) {
        return std::optional<EventResponse>();
    }
    EventResponse response;
    response.event = readUInt32(data, offset);
    offset += 4;

    // A frame may end after its event number; the session id and payload then stay empty and the
    // event is still returned.
    if (n >= qint64(offset) + 4) {
        const qint64 length = readUInt32(data, offset);
        offset += 4;
        if (n < qint64(offset) + length) {
            return std::optional<EventResponse>();
        }
        // An id that is not valid UTF-8 leaves the field empty without failing the frame; a length
        // of 0 gives an empty string, not a missing id.
        response.sessionID = decodeUtf8(data.mid(offset, length));
        offset += length;
    }

    if (n < qint64(offset) + 4) {
        return std::optional<EventResponse>(response);
    }
    const qint64 size = readUInt32(data, offset);
    offset += 4;
    if (n < qint64(offset) + size) {
        return std::optional<EventResponse>();
    }
    QByteArray bytes = data.mid(offset, size);
    offset += size;
    // A zero-length payload marked gzip fails as well, because empty input holds no gzip member.
    if (compression == compressionGzip) {
        GzipResult inflated = GzipCodec::zlibTransform(bytes, true);
        if (!inflated.ok()) {
            return *inflated.error;
        }
        bytes = inflated.bytes;
    }
    response.payload = decodeUtf8(bytes);
    return std::optional<EventResponse>(response);
}

ASRError parseServerError(const QByteArray& data, qsizetype offset, quint8 compression)
{
    const qint64 n = data.size();
    // Code and length take four bytes each. A cut-off error frame still yields a failure, whereas
    // a cut-off event frame is ignored.
    if (n < qint64(offset) + 8) {
        return ASRError(ASRError::Kind::invalidResponse);
    }
    const quint32 code = readUInt32(data, offset);
    const qint64 length = readUInt32(data, offset + 4);
    if (n < qint64(offset) + 8 + length) {
        return ASRError(ASRError::Kind::invalidResponse);
    }
    QByteArray bytes = data.mid(offset + 8, length);
    if (compression == compressionGzip) {
        // A message that does not gunzip is shown as it came rather than hiding the server's error.
        GzipResult inflated = GzipCodec::zlibTransform(bytes, true);
        if (inflated.ok()) {
            bytes = inflated.bytes;
        } else if (inflated.error->kind() == CompressionError::Kind::outputTooLarge) {
            return ASRError(ASRError::Kind::tooLarge);
        }
    }
    // Bytes that are not valid UTF-8 get the fixed text, but the service's code is kept.
    return ASRError::serviceError(code, decodeUtf8(bytes).value_or(QStringLiteral("未知错误")));
}

DecodedFrame decode(const QByteArray& data)
{
    if (data.size() < 4) {
        return ASRError(ASRError::Kind::invalidResponse);
    }
    const auto byte = [&data](qsizetype i) { return static_cast<quint8>(data.at(i)); };
    // Byte 0x11 gives 4, 0x12 gives 8, so a longer header is skipped whole. A header length beyond
    // the message is caught by the bounds checks in the body parsers.
    const qsizetype headerSize = (byte(0) & 0x0F) * 4;
    const quint8 messageType = byte(1) >> 4;
    const quint8 flags = byte(1) & 0x0F;
    const quint8 compression = byte(2) & 0x0F;

    if (messageType == messageTypeEvent || messageType == messageTypeEventAlternate) {
        // Only this flag value says that an event number opens the body; with other flags the
        // parser would take different bytes for the event.
        if (flags != flagsEventNumber) {
            return IgnoredFrame{};
        }
        qsizetype offset = headerSize;
        auto parsed = parseEvent(data, offset, compression);
        if (auto* failure = std::get_if<CompressionError>(&parsed)) {
            return *failure;
        }
        const auto& response = std::get<std::optional<EventResponse>>(parsed);
        if (!response) {
            return IgnoredFrame{};
        }
        return *response;
    }
    if (messageType == messageTypeError) {
        return parseServerError(data, headerSize, compression);
    }
    return IgnoredFrame{};
}

} // namespace RecognitionFrames
