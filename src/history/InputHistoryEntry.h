#pragma once

#include "app/DictationLatency.h"
#include "app/RecordingEndCause.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUuid>
#include <optional>

// One dictation as the history keeps it: its texts, outcome and the name of its WAV file.
struct InputHistoryEntry {
    enum class State { Recognizing, Completed, Failed };

    QUuid id;
    QDateTime createdAt; // when the recording started
    double duration = 0; // seconds, as measured by the recorder
    QString text;        // "" while recognising, then the best text available
    std::optional<QString> rawText;
    std::optional<QString> polishedText; // only when it differs from rawText
    State state = State::Recognizing;
    std::optional<QString> errorMessage;
    std::optional<QString> audioFileName; // "<ID>.wav" inside the recordings folder
    // The speech service's id of the failed connection (X-Tt-Logid), which its support asks for.
    std::optional<QString> serviceLogID;
    // The recogniser's resource that produced the transcript (under "recognitionResource"); absent
    // in records from before it was kept and when it is not known.
    std::optional<QString> recognitionResource;
    DictationLatency latency; // written under "latency"; absent when empty
    // What ended the recording when it ended by itself (under "endedBy": "limit", "silence");
    // absent when the user's key did.
    std::optional<RecordingEndCause> endedBy;

    friend bool operator==(const InputHistoryEntry&, const InputHistoryEntry&) = default;

    // "recognizing", "completed", "failed".
    static QString stateRawValue(State state);
    // Exact, case-sensitive match of a raw value; anything else has no state.
    static std::optional<State> stateFromRawValue(QStringView rawValue);

    // The canonical upper-case 8-4-4-4-12 text of an id.
    static QString idText(const QUuid& id);

    // The keyed JSON object; absent optionals are left out, createdAt is written in whole UTC seconds.
    QJsonObject toJson() const;
    // The record of a JSON object, or nothing (with a reason in *error) when a required member is
    // missing or a value has the wrong form. Members with other keys are ignored, and so is a
    // latency figure that is not a whole number of milliseconds in range: the figures are extra
    // information, never a reason to lose the dictation.
    static std::optional<InputHistoryEntry> fromJson(const QJsonObject& object, QString* error = nullptr);
};
