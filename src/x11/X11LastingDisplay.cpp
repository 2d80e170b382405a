#include "x11/X11LastingDisplay.h"

#include "x11/X11Display.h"
#include "x11/X11Lock.h"

#include <X11/Xlib.h>

X11LastingDisplay::X11LastingDisplay(QByteArray name)
    : m_name(std::move(name))
{
}

X11LastingDisplay::~X11LastingDisplay() = default;

Display* X11LastingDisplay::get()
{
    const X11Lock lock;
    if (m_display == nullptr || !m_display->isOpen()) {
        m_display = std::make_unique<X11Display>(m_name);
        if (!m_display->isOpen()) {
            m_display.reset();
            return nullptr;
        }
        ++m_opened;
    }
    Display* display = m_display->get();
    // Nothing is selected on this connection, so only what every client gets arrives: keymap
    // changes (the core notice, or the XKB one that Xlib turns into it).
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == MappingNotify) {
            XRefreshKeyboardMapping(&event.xmapping);
        }
    }
    return display;
}
