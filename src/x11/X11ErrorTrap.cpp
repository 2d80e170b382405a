#include "x11/X11ErrorTrap.h"

namespace {
// Xlib has one process-wide error handler; the innermost trap of this thread gets the errors.
thread_local X11ErrorTrap* t_current = nullptr;

// Makes sure the server has handled every request so far, and so that its errors have been
// dispatched. A round trip only when needed: after a request with a reply (say a property read)
// everything before it is already answered, and a paste makes a dozen such requests.
void settle(Display* display)
{
    if (XLastKnownRequestProcessed(display) + 1 != XNextRequest(display)) {
        XSync(display, False);
    }
}
} // namespace

X11ErrorTrap::X11ErrorTrap(Display* display)
    : m_display(display)
    , m_outer(t_current)
{
    settle(m_display);
    t_current = this;
    m_previousHandler = XSetErrorHandler(&X11ErrorTrap::handle);
}

X11ErrorTrap::~X11ErrorTrap()
{
    settle(m_display);
    XSetErrorHandler(m_previousHandler);
    t_current = m_outer;
}

int X11ErrorTrap::sync()
{
    settle(m_display);
    return m_firstError;
}

int X11ErrorTrap::handle(Display* display, XErrorEvent* error)
{
    X11ErrorTrap* trap = t_current;
    while (trap != nullptr && trap->m_display != display) {
        trap = trap->m_outer;
    }
    if (trap != nullptr && trap->m_firstError == Success) {
        trap->m_firstError = error->error_code;
    }
    return 0;
}
