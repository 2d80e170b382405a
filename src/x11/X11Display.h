#pragma once

#include <QByteArray>

typedef struct _XDisplay Display;

// One connection to an X server, closed with the object. Each user keeps its own: Xlib connections
// are not shared between threads or between modules with different lifetimes. Requests on it are
// made while holding an X11Lock (an X11ErrorTrap holds one), whatever the thread.
class X11Display {
public:
    // An empty name means $DISPLAY. A server that cannot be reached leaves the object closed.
    explicit X11Display(const QByteArray& name = {});
    ~X11Display();

    X11Display(const X11Display&) = delete;
    X11Display& operator=(const X11Display&) = delete;

    bool isOpen() const { return m_display != nullptr; }
    Display* get() const { return m_display; }

private:
    Display* m_display;
};
