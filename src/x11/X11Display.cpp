#include "x11/X11Display.h"

#include <X11/Xlib.h>

X11Display::X11Display(const QByteArray& name)
    : m_display(XOpenDisplay(name.isEmpty() ? nullptr : name.constData()))
{
}

X11Display::~X11Display()
{
    if (m_display != nullptr) {
        XCloseDisplay(m_display);
    }
}
