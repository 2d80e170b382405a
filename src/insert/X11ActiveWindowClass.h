#pragma once

#include "app/ActiveWindowClass.h"
#include "x11/X11LastingDisplay.h"

// The window manager's _NET_ACTIVE_WINDOW; without a window manager that maintains it, the
// window with the input focus and its ancestors up to the first one that has a WM_CLASS. Asked on
// every paste, so it keeps one connection (GUI thread only) instead of opening one per question.
class X11ActiveWindowClass final : public ActiveWindowClass {
public:
    WindowIdentity activeWindow() const override;

private:
    mutable X11LastingDisplay m_display;
};
