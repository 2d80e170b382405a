#pragma once

#include "app/OutputScript.h"

#include <QString>
#include <optional>

// Converts Simplified Chinese text into another script, phrase by phrase.
class ScriptConverter {
public:
    virtual ~ScriptConverter() = default;
    // Nothing when the conversion cannot be done (its dictionaries are missing); Simplified is the
    // text itself.
    virtual std::optional<QString> convert(const QString& text, OutputScript script) = 0;
    // Why convert() cannot do this script, in words for the settings page; empty when it can.
    virtual QString unavailableReason(OutputScript script) = 0;
};
