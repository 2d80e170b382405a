#pragma once

#include "app/Outcome.h"

#include <QString>
#include <functional>

// Puts the final text on the clipboard and, unless copy-only, pastes it into the focused window.
class Inserter {
public:
    virtual ~Inserter() = default;
    // Nothing once the text is on the clipboard and a paste is scheduled; else the error's message.
    virtual ErrorDescription insert(const QString& text, bool copyOnly) = 0;
    // Called on the GUI thread when a scheduled paste was not posted after all (the clipboard
    // changed hands in between, the keystrokes were refused); the message says so to the user.
    virtual void setOnPasteFailed(std::function<void(const QString& message)> handler) = 0;
};
