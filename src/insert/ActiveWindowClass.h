#pragma once

#include <QString>

// Which application is in front, by the class part of its window's WM_CLASS.
class ActiveWindowClass {
public:
    virtual ~ActiveWindowClass() = default;
    // Empty when no window is active or it has no class.
    virtual QString activeWindowClass() const = 0;
};
