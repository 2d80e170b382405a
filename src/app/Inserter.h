#pragma once

#include "app/Outcome.h"

#include <QString>

// Puts the final text on the clipboard and, unless copy-only, pastes it into the focused window.
class Inserter {
public:
    virtual ~Inserter() = default;
    // Nothing once the text is on the clipboard and a paste is scheduled; else the error's message.
    virtual ErrorDescription insert(const QString& text, bool copyOnly) = 0;
};
