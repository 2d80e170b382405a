#pragma once

#include "app/Outcome.h"

#include <QString>
#include <functional>

// Puts the final text into the focused window: committed through the input method where it can,
// else on the clipboard and, unless copy-only, pasted. Nothing here waits for another program:
// what has to be asked of one (the input method, the clipboard's owner) is answered later, each
// question within its own deadline.
class Inserter {
public:
    // Nothing once the text is committed, or on the clipboard with a paste scheduled; else the
    // error's message.
    using Done = std::function<void(const ErrorDescription& error)>;

    virtual ~Inserter() = default;
    // Delivers the text and answers once on the GUI thread: as an event when other programs had
    // to be asked, else before insert() returns. Insertions are carried out one after another in
    // the order they were asked for.
    virtual void insert(const QString& text, bool copyOnly, Done done) = 0;
    // Called on the GUI thread when a scheduled paste was not posted after all (the clipboard
    // changed hands in between, the keystrokes were refused); the message says so to the user.
    virtual void setOnPasteFailed(std::function<void(const QString& message)> handler) = 0;

    // A recording starts (or a text is about to be pasted again): the inserter notes which field
    // and window have the focus now, the ones the next insert() is for. Focus elsewhere by then
    // gets the text copied, not pasted, and insert()'s answer or the paste-failed handler says so.
    virtual void beginDictation() = 0;
    // The interim transcript, shown in that field as not-yet-committed text where the path allows.
    virtual void showPreedit(const QString& text) = 0;
    // Takes the interim text away again (cancel, failure); insert() replaces it by itself.
    virtual void clearPreedit() = 0;
};
