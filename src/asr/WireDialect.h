#pragma once

#include "app/RecognitionClient.h"
#include "asr/ASRError.h"
#include "asr/GzipCodec.h"
#include "asr/RecognitionFrames.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>
#include <variant>

// What one message from the service means to a session, whichever dialect it came in.
struct ServerMessage {
    enum class Kind {
        nothing,           // carries nothing the session acts on (note may say why)
        acknowledged,      // an answer that moves nothing on
        connectionStarted, // event dialect: the connection is accepted
        sessionStarted,    // event dialect: our session is accepted
        partial,           // an interim result document (payload)
        final,             // the final result document (payload, absent when the frame had none)
        refused,           // the service ends the session in this dialect's own words (failure)
        error,             // an error frame, the same in both dialects (failure)
        foreign,           // not this dialect's message, but one the other dialect's service sends
    };
    Kind kind = Kind::nothing;
    // The message is framed the way this dialect's service frames its messages, so the service
    // speaks the dialect, whatever the message says.
    bool inDialect = false;
    std::optional<QString> payload;
    std::optional<ASRError> failure;
    // Names the message in notes, e.g. "event 150".
    QString label;
    std::optional<QString> note;

    bool operator==(const ServerMessage&) const = default;
};

// A received message: what it means, or the failure that it cannot be read.
using DecodedMessage = std::variant<ServerMessage, ASRError, CompressionError>;

// The framing of one connection. The session decides what to send when and what a message means
// for it; the dialect turns requests and audio into frames and frames into ServerMessages.
class WireDialect {
public:
    virtual ~WireDialect() = default;

    virtual RecognitionDialect kind() const = 0;
    // Whether the service accepts the session in two answered steps (connection, then session)
    // before audio may flow; without one, audio follows the request at once.
    virtual bool hasHandshake() const = 0;

    // The first frame once the connection is up: the request with the recognition parameters.
    virtual EncodedFrame encodeRequest(const std::optional<RecognitionSettings>& settings) = 0;
    // The second step of a handshake; a dialect without one is never asked.
    virtual EncodedFrame encodeSessionStart(const std::optional<RecognitionSettings>& settings) = 0;
    virtual EncodedFrame encodeAudio(const QByteArray& pcm) = 0;
    // The end of the audio.
    virtual EncodedFrame encodeFinish(const std::optional<RecognitionSettings>& settings) = 0;

    virtual DecodedMessage decode(const QByteArray& message) const = 0;
};

namespace WireDialects {

// A dialect for one connection; sessionID is the event dialect's session id.
std::unique_ptr<WireDialect> make(RecognitionDialect dialect, const QString& sessionID);

RecognitionDialect other(RecognitionDialect dialect);

// "event" or "sequence", as the log and the settings file write it.
QString name(RecognitionDialect dialect);

// Whether message is, exactly, a message a service of this dialect sends: framed as it frames
// them, with lengths that add up. Error frames look alike in both dialects and count for neither.
bool recognizes(RecognitionDialect dialect, const QByteArray& message);

} // namespace WireDialects
