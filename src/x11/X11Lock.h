#pragma once

#include <mutex>

// Held around every use of Xlib by our code: opening a connection, the requests on it, and closing
// it. Xlib's client libraries keep process-wide state that they do not guard: libXext's record of
// which displays use an extension (read without its lock on every extension call), libXi's record of
// XInput2 displays (created on first use and freed when the last such display closes), and the one
// error handler of the process. Our X clients run on more than one thread (the permission probe works
// on a thread of its own), so every such use, on any thread, is made one at a time. Recursive, so an
// operation that holds it may open a connection or set an error trap.
class X11Lock {
public:
    X11Lock();
    ~X11Lock() = default;

    X11Lock(const X11Lock&) = delete;
    X11Lock& operator=(const X11Lock&) = delete;

private:
    std::unique_lock<std::recursive_mutex> m_hold;
};
