#include "x11/X11ErrorTrap.h"

namespace {
// Xlib has one process-wide error handler; the innermost trap of this thread gets the errors.
thread_local X11ErrorTrap* t_current = nullptr;
} // namespace

X11ErrorTrap::X11ErrorTrap(Display* display)
    : m_display(display)
    , m_outer(t_current)
{
    XSync(m_display, False);
    t_current = this;
    m_previousHandler = XSetErrorHandler(&X11ErrorTrap::handle);
}

X11ErrorTrap::~X11ErrorTrap()
{
    XSync(m_display, False);
    XSetErrorHandler(m_previousHandler);
    t_current = m_outer;
}

int X11ErrorTrap::sync()
{
    XSync(m_display, False);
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
