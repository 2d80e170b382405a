#pragma once

#include "app/DictationLatency.h"
#include "app/RecordingEndCause.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUuid>

// The history operations the coordinator drives. Never fails towards the caller.
class DictationHistory {
public:
    virtual ~DictationHistory() = default;

    // Stores the recording (16 kHz mono s16le PCM) and answers the new record's id.
    virtual QUuid addRecording(const QByteArray& pcm, double duration, const QDateTime& startedAt) = 0;
    virtual void setRawTranscript(const QUuid& id, const QString& text) = 0;
    virtual void complete(const QUuid& id, const QString& rawText, const QString& finalText) = 0;
    // serviceLogID: the speech service's id of the failed connection (X-Tt-Logid), kept with the
    // message; empty when there is none.
    virtual void fail(const QUuid& id, const QString& message, const QString& partialText,
                      const QString& serviceLogID = {}) = 0;
    // The recogniser's resource that produced the record's transcript (资源 ID); one that is not a
    // well-formed resource id is not kept. A later failure of the record takes it away.
    virtual void setServedBy(const QUuid& id, const QString& resourceID) = 0;
    // The recording ended by itself (its limit, the silence after speech), not by the user's key.
    virtual void setEndedBy(const QUuid& id, RecordingEndCause cause) = 0;
    // The step timings measured so far; replaces what the record had.
    virtual void setLatency(const QUuid& id, const DictationLatency& latency) = 0;
    // The final text of the most recently started completed record that has any; "" when none has.
    virtual QString newestCompletedText() const = 0;
};
