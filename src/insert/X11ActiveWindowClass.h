#pragma once

#include "insert/ActiveWindowClass.h"

// The window manager's _NET_ACTIVE_WINDOW; without a window manager that maintains it, the
// window with the input focus and its ancestors up to the first one that has a WM_CLASS.
class X11ActiveWindowClass final : public ActiveWindowClass {
public:
    QString activeWindowClass() const override;
};
