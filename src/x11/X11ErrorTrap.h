#pragma once

#include <X11/Xlib.h>

// Catches the X errors of the requests made while it lives instead of letting Xlib's default
// handler end the process. Use on the thread that owns the connection.
class X11ErrorTrap {
public:
    explicit X11ErrorTrap(Display* display);
    ~X11ErrorTrap();

    X11ErrorTrap(const X11ErrorTrap&) = delete;
    X11ErrorTrap& operator=(const X11ErrorTrap&) = delete;

    // Waits for the server to handle every request so far; the first error code, or Success.
    int sync();

private:
    static int handle(Display* display, XErrorEvent* error);

    Display* m_display;
    int m_firstError = Success;
    X11ErrorTrap* m_outer;
    int (*m_previousHandler)(Display*, XErrorEvent*);
};
