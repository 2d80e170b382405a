#pragma once

#include <QString>

// Posts the synthetic paste keystrokes to whichever window has the keyboard focus.
class KeystrokePoster {
public:
    virtual ~KeystrokePoster() = default;
    // Whether synthetic keys can be posted at all on this desktop.
    virtual bool canPost() const = 0;
    // Why no keys can be posted now, as the user should read it (the text is copied instead);
    // empty where the general message says enough.
    virtual QString unavailableReason() const { return {}; }
    // Control (and Shift when asked) held around V, then everything released. True when every
    // key event was posted.
    virtual bool postPaste(bool withShift) = 0;
    // Keys of a posted paste that have not reached the desktop yet (a poster that hands them over
    // one at a time); the user's clipboard is not put back under them.
    virtual bool keysInFlight() const { return false; }
};
