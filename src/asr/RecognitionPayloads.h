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

} // namespace RecognitionPayloads
