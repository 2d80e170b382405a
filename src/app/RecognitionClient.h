#pragma once

#include "app/Outcome.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

// Everything one recognition session needs, copied by the client.
struct RecognitionSettings {
    QString apiKey;
    QString resourceID;
    QString endpoint;
    QString language;
    QStringList hotwords;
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
