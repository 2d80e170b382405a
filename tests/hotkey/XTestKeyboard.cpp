/*
 * Sends fake key events and key grabs over a connection to the X server that belongs to this
 * object alone. After each request XSync waits until the server has processed it, so consecutive
 * calls take effect in the order they were made.
 */
#include "hotkey/XTestKeyboard.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace {
// X keycodes are evdev codes + 8.
unsigned x11Keycode(int evdevCode)
{
    return static_cast<unsigned>(evdevCode + 8);
}
} // namespace

XTestKeyboard::XTestKeyboard()
    : m_display(XOpenDisplay(nullptr))
{
}

XTestKeyboard::~XTestKeyboard()
{
    if (m_display != nullptr) {
        XCloseDisplay(m_display);
    }
}

void XTestKeyboard::send(int evdevCode, bool down)
{
    // The display must be open: callers check isOpen() before they type or grab.
    XTestFakeKeyEvent(m_display, x11Keycode(evdevCode), down ? True : False, CurrentTime);
    XSync(m_display, False);
}

void XTestKeyboard::grabKey(int evdevCode)
{
    // A refused grab is reported as an asynchronous X error, not through a return value.
    XGrabKey(m_display, static_cast<int>(x11Keycode(evdevCode)), AnyModifier, DefaultRootWindow(m_display), False,
             GrabModeAsync, GrabModeAsync);
    XSync(m_display, False);
}

void XTestKeyboard::ungrabKey(int evdevCode)
{
    XUngrabKey(m_display, static_cast<int>(x11Keycode(evdevCode)), AnyModifier, DefaultRootWindow(m_display));
    XSync(m_display, False);
}
