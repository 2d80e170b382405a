#pragma once

#include "x11/X11Lock.h"

#include <X11/Xlib.h>

// Catches the X errors of the requests made while it lives instead of letting Xlib's default
// handler end the process. Use on the thread that owns the connection. Holds the X11Lock while it
// lives: Xlib's error handler belongs to the whole process, so traps on two threads must not
// interleave their setting and restoring of it.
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

    X11Lock m_lock; // first: taken before anything else is touched, released last
    Display* m_display;
    int m_firstError = Success;
    X11ErrorTrap* m_outer;
    int (*m_previousHandler)(Display*, XErrorEvent*);
};
