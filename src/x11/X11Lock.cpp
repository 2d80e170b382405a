#include "x11/X11Lock.h"

namespace {

// Process-wide because what it guards is: Xlib's extension records and error handler.
std::recursive_mutex& xlibMutex()
{
    static std::recursive_mutex mutex;
    return mutex;
}

} // namespace

X11Lock::X11Lock()
    : m_hold(xlibMutex())
{
}
