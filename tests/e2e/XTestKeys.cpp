/*
 * Sends fake key events over its own X connection and reads the active window from a property of
 * the root window. Without a display, sending returns false and the active window is 0.
 */
#include "XTestKeys.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

XTestKeys::XTestKeys()
    : m_display(XOpenDisplay(nullptr))
{
}

XTestKeys::~XTestKeys()
{
    if (m_display != nullptr) {
        XCloseDisplay(m_display);
    }
}

bool XTestKeys::send(const QString& keysymName, bool down)
{
    if (m_display == nullptr) {
        return false;
    }
    const KeySym keysym = XStringToKeysym(keysymName.toLatin1().constData());
    const KeyCode keycode = keysym == NoSymbol ? 0 : XKeysymToKeycode(m_display, keysym);
    if (keycode == 0) {
        return false;
    }
    XTestFakeKeyEvent(m_display, keycode, down ? True : False, CurrentTime);
    // Xlib buffers requests; XSync sends the event and waits until the server has processed it, so
    // a press is handled before the release that follows.
    XSync(m_display, False);
    return true;
}

unsigned long XTestKeys::activeWindow() const
{
    if (m_display == nullptr) {
        return 0;
    }
    const Atom property = XInternAtom(m_display, "_NET_ACTIVE_WINDOW", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    unsigned long window = 0;
    if (XGetWindowProperty(m_display, DefaultRootWindow(m_display), property, 0, 1, False, XA_WINDOW, &type, &format,
                           &count, &remaining, &data) == Success &&
        data != nullptr) {
        if (type == XA_WINDOW && format == 32 && count == 1) {
            // Xlib hands over format 32 items as longs, eight bytes each on 64-bit Linux, hence
            // the cast to unsigned long.
            window = *reinterpret_cast<unsigned long*>(data);
        }
        XFree(data);
    }
    return window;
}
