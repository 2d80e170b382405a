#pragma once

#include "asr/WireDialect.h"

// The service's published framing: no event numbers and no session id; packets may carry a
// sequence number after the header. The client sends its request and then the audio without
// numbers, and numbers only the last packet, with the negative of its own position, as the
// service counts every packet of the connection. The service answers with full responses (type 9),
// numbered or not, whose flags mark the last one.
class SequenceWireDialect final : public WireDialect {
public:
    static constexpr quint8 messageTypeFullRequest = 1;
    static constexpr quint8 messageTypeAudioOnly = 2;
    static constexpr quint8 messageTypeFullResponse = 9;
    static constexpr quint8 messageTypeAcknowledgement = 11;
    static constexpr quint8 messageTypeError = 15;
    static constexpr quint8 flagNumbered = 0x1;
    static constexpr quint8 flagLast = 0x2;

    RecognitionDialect kind() const override { return RecognitionDialect::sequence; }
    bool hasHandshake() const override { return false; }
    EncodedFrame encodeRequest(const std::optional<RecognitionSettings>& settings) override;
    EncodedFrame encodeSessionStart(const std::optional<RecognitionSettings>& settings) override;
    EncodedFrame encodeAudio(const QByteArray& pcm) override;
    EncodedFrame encodeFinish(const std::optional<RecognitionSettings>& settings) override;
    DecodedMessage decode(const QByteArray& message) const override;

    static bool recognizes(const QByteArray& message);

    // One frame: header, the sequence number when given, then the size-prefixed payload as given.
    static QByteArray frameBytes(quint8 messageType, quint8 flags, quint8 serialization, quint8 compression,
                                 std::optional<qint32> sequence, const QByteArray& payload);

private:
    EncodedFrame encode(quint8 messageType, quint8 flags, quint8 serialization, std::optional<qint32> sequence,
                        const QByteArray& payload);

    // Packets sent on this connection so far.
    qint32 m_sent = 0;
};
