#pragma once

#include "app/Outcome.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// How the recogniser frames its messages on the wire: with event numbers and a session id, or with
// the packet sequence numbers of the service's published protocol.
enum class RecognitionDialect { event, sequence };

// The "识别协议" setting: one dialect always, or the automatic choice between them.
enum class RecognitionProtocol { automatic, event, sequence };

// The two kinds of credentials the speech console issues: one API key (newer console), or an APP
// ID with an access token (older console).
enum class SpeechCredentialKind { apiKey, appKey };

// Everything one recognition session needs, copied by the client.
struct RecognitionSettings {
    QString apiKey;
    QString resourceID;
    QString endpoint;
    QString language;
    QStringList hotwords;
    SpeechCredentialKind credentialKind = SpeechCredentialKind::apiKey;
    QString appID{};
    QString accessToken{};
    RecognitionProtocol protocol = RecognitionProtocol::automatic;
    // 资源 ID 自动: resourceID is only where the choice starts; the resource that last completed a
    // session for these credentials goes first, and one the account has not been granted gives way
    // to the next of the service's resources.
    bool automaticResource = false;
};

// Which dialect last completed a session for an endpoint and resource id, kept between dictations
// and runs. Used on the GUI thread.
class RecognitionDialectMemory {
public:
    virtual ~RecognitionDialectMemory() = default;
    virtual std::optional<RecognitionDialect> recall(const QString& endpoint, const QString& resourceID) const = 0;
    virtual void remember(const QString& endpoint, const QString& resourceID, RecognitionDialect dialect) = 0;
};

// The streaming speech-recognition client, one session at a time.
class RecognitionClient {
public:
    using PartialCallback = std::function<void(const QString&)>;

    virtual ~RecognitionClient() = default;

    // Called on the GUI thread with each non-empty interim transcript.
    virtual void setOnPartial(PartialCallback callback) = 0;
    // The completion is called exactly once, later, on the GUI thread, unless the session is
    // cancelled or replaced first.
    virtual void start(const RecognitionSettings& settings, Completion completion) = 0;
    // Callable from any thread (the capture thread in practice); returns at once.
    virtual void sendPCM(const QByteArray& chunk) = 0;
    // No more audio follows; the final transcript arrives through the completion.
    virtual void finish() = 0;
    // Ends the session silently; its completion is never called afterwards.
    virtual void cancel() = 0;
};
