#include "x11/X11Display.h"

#include "x11/X11Lock.h"

#include <X11/Xlib.h>

namespace {

Display* open(const QByteArray& name)
{
    const X11Lock lock;
    return XOpenDisplay(name.isEmpty() ? nullptr : name.constData());
}

} // namespace

X11Display::X11Display(const QByteArray& name)
    : m_display(open(name))
{
}

X11Display::~X11Display()
{
    if (m_display != nullptr) {
        // Closing runs every extension's close hook, which edits the process-wide records.
        const X11Lock lock;
        XCloseDisplay(m_display);
    }
}
