#pragma once

#include "asr/ASRError.h"
#include "asr/GzipCodec.h"

#include <QByteArray>
#include <QString>
#include <optional>
#include <variant>

// Event numbers of the recognition service's binary frame protocol.
enum class RecognitionEvent : quint32 {
    startConnection = 1,
    connectionStarted = 50,
    connectionFailed = 51,
    startSession = 100,
    finishSession = 102,
    sessionStarted = 150,
    sessionFinished = 152,
    taskRequest = 200,
    interimResult = 450,
    recognitionResult = 451,
    recognitionEnded = 459,
};

// The body of a received event frame; parts that are missing or not valid UTF-8 are empty.
struct EventResponse {
    quint32 event = 0;
    std::optional<QString> sessionID;
    std::optional<QString> payload;

    bool operator==(const EventResponse&) const = default;
};

// A received frame that carries nothing for the client (unknown type, other flags, too short).
struct IgnoredFrame {
    bool operator==(const IgnoredFrame&) const = default;
};

// What one received binary message means: nothing, an event, or a failure that ends the session.
using DecodedFrame = std::variant<IgnoredFrame, EventResponse, ASRError, CompressionError>;

// A client frame ready to send, or the compression failure that prevented it.
using EncodedFrame = std::variant<QByteArray, CompressionError>;

namespace RecognitionFrames {

inline constexpr quint8 messageTypeRequest = 1;
inline constexpr quint8 messageTypeAudio = 2;
inline constexpr quint8 messageTypeEvent = 9;
inline constexpr quint8 messageTypeEventAlternate = 11;
inline constexpr quint8 messageTypeError = 15;
inline constexpr quint8 serializationNone = 0;
inline constexpr quint8 serializationJson = 1;
inline constexpr quint8 flagsEventNumber = 4;
inline constexpr quint8 compressionGzip = 1;

std::optional<RecognitionEvent> eventFromRaw(quint32 raw);

// Big-endian unsigned 32-bit value of the four bytes at offset (the caller checks the bounds).
quint32 readUInt32(const QByteArray& data, qsizetype offset);
void appendUInt32(QByteArray& out, quint32 value);

// The frame around an already compressed payload.
QByteArray frameBytes(quint8 messageType, RecognitionEvent event, const std::optional<QString>& sessionID,
                      quint8 serialization, const QByteArray& compressedPayload);

// Appends the payload's size and its gzip member to a frame whose head is written; on an error the
// frame is left as it was.
std::optional<CompressionError> appendCompressedPayload(QByteArray& frame, const QByteArray& payload);

// Gzip-compresses the payload and frames it; every client frame, audio included, is compressed.
EncodedFrame encodeFrame(quint8 messageType, RecognitionEvent event, const std::optional<QString>& sessionID,
                         quint8 serialization, const QByteArray& payload);

// Decodes the body of an event frame starting at offset (advanced as it reads). Nothing comes back
// when the frame is too short; a payload marked gzip that does not gunzip is a failure.
std::variant<std::optional<EventResponse>, CompressionError> parseEvent(const QByteArray& data, qsizetype& offset,
                                                                        quint8 compression);

// Decodes an error frame body into the failure it reports. The service's text is kept whole here;
// ASRError::description() bounds it.
ASRError parseServerError(const QByteArray& data, qsizetype offset, quint8 compression);

// Decodes one received binary message.
DecodedFrame decode(const QByteArray& data);

// Strict UTF-8 decoding; nothing for invalid input.
std::optional<QString> decodeUtf8(const QByteArray& bytes);

} // namespace RecognitionFrames
