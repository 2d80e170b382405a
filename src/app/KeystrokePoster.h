#pragma once

// Posts the synthetic paste keystrokes to whichever window has the keyboard focus.
class KeystrokePoster {
public:
    virtual ~KeystrokePoster() = default;
    // Whether synthetic keys can be posted at all on this desktop.
    virtual bool canPost() const = 0;
    // Control (and Shift when asked) held around V, then everything released. True when every
    // key event was posted.
    virtual bool postPaste(bool withShift) = 0;
};
