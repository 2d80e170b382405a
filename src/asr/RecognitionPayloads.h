#pragma once

#include "app/RecognitionClient.h"

#include <QByteArray>
#include <QString>
#include <optional>

// The JSON documents of the recognition requests and the reading of result documents.
namespace RecognitionPayloads {

// The session document (StartSession). Without settings it carries neither language nor hot words.
QByteArray sessionPayload(const std::optional<RecognitionSettings>& settings);

// The connection document (StartConnection and FinishSession), embedding a fresh session document.
QByteArray connectionPayload(const std::optional<RecognitionSettings>& settings);

// The transcript in a result document; text that is not a JSON object comes back trimmed.
QString extractTranscript(const QString& text);

// As extractTranscript, but a payload that begins like a JSON document (its first non-space
// character is "{" or "[") and does not parse gives nothing: a broken document is not a transcript.
// Plain text, which the recogniser may send, is still taken.
std::optional<QString> readTranscript(const QString& text);

} // namespace RecognitionPayloads
