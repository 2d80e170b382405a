#pragma once

#include <QByteArray>
#include <QString>
#include <QUuid>
#include <optional>

// The PCM of a stored recording (16 kHz mono s16le), or why it cannot be had.
struct PcmReading {
    std::optional<QByteArray> pcm;
    QString error; // a Chinese sentence for the user when there is no PCM
};

// Reads back the audio the history keeps for its records, so a recording can be recognised again.
class StoredRecordings {
public:
    virtual ~StoredRecordings() = default;
    virtual PcmReading readRecordingPCM(const QUuid& id) const = 0;
};
