/*
 * Converts one history record to a JSON object and back, and gives states and ids their text
 * forms. toJson() leaves out optional values that are absent. fromJson() is strict about the
 * members a record cannot do without and about the type of its main texts: the first bad one ends
 * the reading with a message in error. Latency, resource, service log id and end cause are extras,
 * and an unusable value there is dropped while the record survives. Dates go through HistoryIndex,
 * so both directions share its format.
 */
#include "history/InputHistoryEntry.h"

#include "app/OutsideText.h"
#include "app/RecognitionResources.h"
#include "history/HistoryIndex.h"

#include <QJsonValue>
#include <cmath>

namespace {

// These names are the format on disk. Renaming a required one would make existing records
// unreadable, and renaming an optional one would silently lose its values.
constexpr QLatin1String keyAudioFileName("audioFileName");
constexpr QLatin1String keyCreatedAt("createdAt");
constexpr QLatin1String keyDuration("duration");
constexpr QLatin1String keyEndedBy("endedBy");
constexpr QLatin1String keyErrorMessage("errorMessage");
constexpr QLatin1String keyId("id");
constexpr QLatin1String keyLatency("latency");
constexpr QLatin1String keyPolishedText("polishedText");
constexpr QLatin1String keyRawText("rawText");
constexpr QLatin1String keyServiceLogID("serviceLogID");
constexpr QLatin1String keyRecognitionResource("recognitionResource");
constexpr QLatin1String keyState("state");
constexpr QLatin1String keyText("text");

bool isHex(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// Only the bare 36-character 8-4-4-4-12 form, in either letter case (no braces, no "urn:uuid:").
std::optional<QUuid> parseUuid(QStringView text)
{
    // QUuid::fromString() also accepts other spellings, such as one in braces, so length and
    // characters are checked here first.
    if (text.size() != 36) {
        return std::nullopt;
    }
    for (qsizetype i = 0; i < text.size(); ++i) {
        // The four positions follow from the groups: 8 digits put the first hyphen at index 8, and
        // 4 more digits put the next at 13, then 18 and 23.
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen ? text[i] != u'-' : !isHex(text[i])) {
            return std::nullopt;
        }
    }
    return QUuid::fromString(text);
}

// Returns false in every case, so a reader can report and leave in one statement. A null error
// means the caller does not want the message.
bool fail(QString* error, const QString& message)
{
    if (error) {
        *error = message;
    }
    return false;
}

// On failure out keeps its old value, so callers must test the result before using it.
bool requiredString(const QJsonObject& object, QLatin1String key, QString* out, QString* error)
{
    const auto it = object.constFind(key);
    if (it == object.constEnd()) {
        return fail(error, QStringLiteral("missing member \"%1\"").arg(key));
    }
    if (!it->isString()) {
        return fail(error, QStringLiteral("member \"%1\" is not a string").arg(key));
    }
    *out = it->toString();
    return true;
}

// A missing member or null reads as absent; any other non-string value is an error.
bool optionalString(const QJsonObject& object, QLatin1String key, std::optional<QString>* out, QString* error)
{
    // The iterator tells a missing member from one that is present, and null is accepted as a
    // second way of saying "absent".
    const auto it = object.constFind(key);
    if (it == object.constEnd() || it->isNull()) {
        out->reset();
        return true;
    }
    if (!it->isString()) {
        return fail(error, QStringLiteral("member \"%1\" is not a string").arg(key));
    }
    *out = it->toString();
    return true;
}

// The latency members, each a whole number of milliseconds.
struct LatencyKey {
    QLatin1String key;
    std::optional<qint64> DictationLatency::*member;
};
// Writing and reading both walk this table, so a new figure added here is handled in both
// directions.
constexpr LatencyKey latencyKeys[] = {
    {QLatin1String("pressToFirstAudioMs"), &DictationLatency::pressToFirstAudioMs},
    {QLatin1String("releaseToFinalMs"), &DictationLatency::releaseToFinalMs},
    {QLatin1String("polishMs"), &DictationLatency::polishMs},
    {QLatin1String("pasteMs"), &DictationLatency::pasteMs},
};

// A day is more than any step can honestly take; anything else is not a figure we wrote.
constexpr double maxLatencyMs = 24.0 * 60 * 60 * 1000;

QJsonObject latencyToJson(const DictationLatency& latency)
{
    QJsonObject object;
    for (const LatencyKey& k : latencyKeys) {
        // Only measured figures are written: a zero is kept as a value, while an unset one leaves
        // no member at all.
        if (const std::optional<qint64>& value = latency.*k.member) {
            object.insert(k.key, static_cast<double>(*value));
        }
    }
    return object;
}

// Each figure is judged by itself, so one bad value does not cost the others. A missing latency
// member is not an object either and gives an empty result.
DictationLatency latencyFromJson(const QJsonValue& value)
{
    DictationLatency latency;
    if (!value.isObject()) {
        return latency;
    }
    const QJsonObject object = value.toObject();
    for (const LatencyKey& k : latencyKeys) {
        const QJsonValue figure = object.value(k.key);
        if (!figure.isDouble()) {
            continue;
        }
        const double ms = figure.toDouble();
        // Whole numbers from 0 to 86,400,000 pass: 1500 is kept, while -1, 1500.5 and 86,400,001
        // are left unset. The range check also keeps the cast to qint64 within bounds.
        if (std::isfinite(ms) && ms >= 0 && ms <= maxLatencyMs && ms == std::floor(ms)) {
            latency.*k.member = static_cast<qint64>(ms);
        }
    }
    return latency;
}

} // namespace

QString InputHistoryEntry::stateRawValue(State state)
{
    switch (state) {
    case State::Recognizing:
        return QStringLiteral("recognizing");
    case State::Completed:
        return QStringLiteral("completed");
    case State::Failed:
        return QStringLiteral("failed");
    }
    // Reached only by a value outside the enum; each named state has returned above.
    return QString();
}

// Compares against stateRawValue(), so the names are spelled in one place. A new state must be
// added to the list here too, or records written with it could not be read back. The match is
// case-sensitive.
std::optional<InputHistoryEntry::State> InputHistoryEntry::stateFromRawValue(QStringView rawValue)
{
    for (State state : {State::Recognizing, State::Completed, State::Failed}) {
        if (rawValue == stateRawValue(state)) {
            return state;
        }
    }
    return std::nullopt;
}

// The upper-case form without braces goes into the index and the log, and also into the name of a
// new WAV file. parseUuid() takes either case when reading.
QString InputHistoryEntry::idText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// The id, date, duration, state and text are written unconditionally, because fromJson() rejects a
// record that lacks one of them.
QJsonObject InputHistoryEntry::toJson() const
{
    QJsonObject object;
    if (audioFileName) {
        object.insert(keyAudioFileName, *audioFileName);
    }
    object.insert(keyCreatedAt, HistoryIndex::formatDate(createdAt));
    // JSON has no NaN or infinity; writing one would make the whole index unreadable.
    object.insert(keyDuration, std::isfinite(duration) ? duration : 0.0);
    if (endedBy) {
        object.insert(keyEndedBy, RecordingEndCauses::rawValue(*endedBy));
    }
    if (errorMessage) {
        object.insert(keyErrorMessage, *errorMessage);
    }
    object.insert(keyId, idText(id));
    if (!latency.isEmpty()) {
        object.insert(keyLatency, latencyToJson(latency));
    }
    if (polishedText) {
        object.insert(keyPolishedText, *polishedText);
    }
    if (rawText) {
        object.insert(keyRawText, *rawText);
    }
    if (recognitionResource) {
        object.insert(keyRecognitionResource, *recognitionResource);
    }
    if (serviceLogID) {
        object.insert(keyServiceLogID, *serviceLogID);
    }
    object.insert(keyState, stateRawValue(state));
    object.insert(keyText, text);
    return object;
}

// The entry is returned only once all checks have passed, so a caller never sees a half-filled
// record.
std::optional<InputHistoryEntry> InputHistoryEntry::fromJson(const QJsonObject& object, QString* error)
{
    InputHistoryEntry entry;

    QString idString;
    if (!requiredString(object, keyId, &idString, error)) {
        return std::nullopt;
    }
    const std::optional<QUuid> id = parseUuid(idString);
    if (!id) {
        fail(error, QStringLiteral("member \"id\" is not a UUID"));
        return std::nullopt;
    }
    entry.id = *id;

    QString createdAt;
    if (!requiredString(object, keyCreatedAt, &createdAt, error)) {
        return std::nullopt;
    }
    entry.createdAt = HistoryIndex::parseDate(createdAt);
    // An unreadable date refuses the record, since both the newest-first order and the expiry
    // depend on createdAt.
    if (!entry.createdAt.isValid()) {
        fail(error, QStringLiteral("member \"createdAt\" is not an internet date-time in whole seconds"));
        return std::nullopt;
    }

    const auto duration = object.constFind(keyDuration);
    if (duration == object.constEnd()) {
        fail(error, QStringLiteral("missing member \"duration\""));
        return std::nullopt;
    }
    if (!duration->isDouble()) {
        fail(error, QStringLiteral("member \"duration\" is not a number"));
        return std::nullopt;
    }
    entry.duration = duration->toDouble();

    if (!requiredString(object, keyText, &entry.text, error)) {
        return std::nullopt;
    }

    QString stateString;
    if (!requiredString(object, keyState, &stateString, error)) {
        return std::nullopt;
    }
    const std::optional<State> state = stateFromRawValue(stateString);
    if (!state) {
        // The value comes from the file and may be of any length, so only its first 40 characters
        // go into the message.
        fail(error, QStringLiteral("member \"state\" has the unknown value \"%1\"").arg(stateString.left(40)));
        return std::nullopt;
    }
    entry.state = *state;

    // Evaluation stops at the first member of the wrong type, so error describes that one. Absent
    // members and nulls pass and leave the field unset.
    if (!optionalString(object, keyRawText, &entry.rawText, error) ||
        !optionalString(object, keyPolishedText, &entry.polishedText, error) ||
        !optionalString(object, keyErrorMessage, &entry.errorMessage, error) ||
        !optionalString(object, keyAudioFileName, &entry.audioFileName, error)) {
        return std::nullopt;
    }
    // Extra information like the figures: a value that is not a string is dropped, not the record.
    if (const QJsonValue logID = object.value(keyServiceLogID); logID.isString()) {
        // Read back from a file anything may have written: cleaned as when it came from the service.
        entry.serviceLogID = OutsideText::serviceLogID(logID.toString().toLatin1());
    }
    // Extra information as well: anything but a well-formed resource id reads as absent.
    if (const QJsonValue resource = object.value(keyRecognitionResource);
        resource.isString() && RecognitionResources::isWellFormed(resource.toString())) {
        entry.recognitionResource = resource.toString();
    }
    entry.latency = latencyFromJson(object.value(keyLatency));
    // Extra information too: a name this version does not know reads as absent.
    entry.endedBy = RecordingEndCauses::fromRawValue(object.value(keyEndedBy).toString());
    return entry;
}
