#pragma once

#include "asr/WireDialect.h"

// The event-numbered framing: every frame names an event, session frames carry the session id, and
// the service accepts the connection and then the session before audio may flow. Frames are
// written exactly as RecognitionFrames lays them out.
class EventWireDialect final : public WireDialect {
public:
    explicit EventWireDialect(QString sessionID);

    RecognitionDialect kind() const override { return RecognitionDialect::event; }
    bool hasHandshake() const override { return true; }
    EncodedFrame encodeRequest(const std::optional<RecognitionSettings>& settings) override;
    EncodedFrame encodeSessionStart(const std::optional<RecognitionSettings>& settings) override;
    EncodedFrame encodeAudio(const QByteArray& pcm) override;
    EncodedFrame encodeFinish(const std::optional<RecognitionSettings>& settings) override;
    DecodedMessage decode(const QByteArray& message) const override;

    // What an event frame means for the session with this id.
    static ServerMessage interpret(const EventResponse& response, const QString& sessionID);
    static bool recognizes(const QByteArray& message);

private:
    QString m_sessionID;
};
