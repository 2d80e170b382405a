#pragma once

#include <QString>
#include <optional>

// What ended a recording by itself, rather than the user's key.
enum class RecordingEndCause {
    Limit,   // it reached the longest recording allowed
    Silence, // a tapped recording fell silent after speech ("静音自动结束")
};

namespace RecordingEndCauses {
// "limit", "silence": the history's stored names.
QString rawValue(RecordingEndCause cause);
std::optional<RecordingEndCause> fromRawValue(const QString& rawValue);
// What the history says of a recording that ended by itself.
QString historyText(RecordingEndCause cause);
} // namespace RecordingEndCauses
