#pragma once

#include "app/RecognitionClient.h"

#include <QString>
#include <optional>

// Which resource last completed a session for the credentials of a session's settings, kept
// between dictations and runs for the automatic resource choice. Used on the GUI thread. An
// implementation must not keep the credentials themselves.
class RecognitionResourceMemory {
public:
    virtual ~RecognitionResourceMemory() = default;
    virtual std::optional<QString> recall(const RecognitionSettings& settings) const = 0;
    virtual void remember(const RecognitionSettings& settings, const QString& resourceID) = 0;
};
