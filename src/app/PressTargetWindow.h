#pragma once

#include "app/ActiveWindowClass.h"

class OwnWindowFocus;

// The window a dictation is for, as locked at the key press: the desktop's confirmed answer, except
// that our own windows are never the target unless the user dictates into one of our text fields.
// Our main window in front with no field focused, or named by a desktop report that is behind
// (none of our windows has the focus any more), leaves the target unknown: the text then goes
// wherever the user is when it arrives, never held back for our page. Any other window the desktop
// names is the target as it is; which window that is, is the desktop's word, not our windows'.
class PressTargetWindow final : public ActiveWindowClass {
public:
    PressTargetWindow(const ActiveWindowClass& desktop, const OwnWindowFocus& own)
        : m_desktop(desktop)
        , m_own(own)
    {
    }

    WindowIdentity activeWindow() const override { return m_desktop.activeWindow(); }
    void confirmActiveWindow(Confirmed answer) const override;

    // The rule above, for the desktop's answer and what our windows know now.
    static WindowIdentity target(const WindowIdentity& desktop, bool ownTextFieldFocused);

private:
    const ActiveWindowClass& m_desktop;
    const OwnWindowFocus& m_own;
};
