#pragma once

#include "app/Outcome.h"

#include <QString>
#include <functional>

// Puts the final text into the focused window: committed through the input method where it can,
// else on the clipboard and, unless copy-only, pasted.
class Inserter {
public:
    virtual ~Inserter() = default;
    // Nothing once the text is on the clipboard and a paste is scheduled; else the error's message.
    virtual ErrorDescription insert(const QString& text, bool copyOnly) = 0;
    // Called on the GUI thread when a scheduled paste was not posted after all (the clipboard
    // changed hands in between, the keystrokes were refused); the message says so to the user.
    virtual void setOnPasteFailed(std::function<void(const QString& message)> handler) = 0;

    // A recording starts (or a text is about to be pasted again): the inserter notes which field
    // and window have the focus now, the ones the next insert() is for. Focus elsewhere by then
    // gets the text copied, not pasted, and insert() or the paste-failed handler says so.
    virtual void beginDictation() = 0;
    // The interim transcript, shown in that field as not-yet-committed text where the path allows.
    virtual void showPreedit(const QString& text) = 0;
    // Takes the interim text away again (cancel, failure); insert() replaces it by itself.
    virtual void clearPreedit() = 0;
};
