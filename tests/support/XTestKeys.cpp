#include "support/XTestKeys.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <array>

namespace {
// X keycodes are evdev codes + 8.
constexpr int x11KeycodeOffset = 8;
} // namespace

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

int XTestKeys::evdevCodeOf(const QString& keysymName) const
{
    if (m_display == nullptr) {
        return -1;
    }
    const KeySym keysym = XStringToKeysym(keysymName.toLatin1().constData());
    const KeyCode keycode = keysym == NoSymbol ? 0 : XKeysymToKeycode(m_display, keysym);
    return keycode == 0 ? -1 : keycode - x11KeycodeOffset;
}

bool XTestKeys::send(int evdevCode, bool down)
{
    if (m_display == nullptr || evdevCode < 0 || evdevCode + x11KeycodeOffset > 255) {
        return false;
    }
    const auto keycode = static_cast<unsigned>(evdevCode + x11KeycodeOffset);
    const bool sent = XTestFakeKeyEvent(m_display, keycode, down ? True : False, CurrentTime) != 0;
    XSync(m_display, False);
    return sent;
}

bool XTestKeys::isDown(int evdevCode) const
{
    if (m_display == nullptr || evdevCode < 0 || evdevCode + x11KeycodeOffset > 255) {
        return false;
    }
    std::array<char, 32> keys{};
    XQueryKeymap(m_display, keys.data());
    const int keycode = evdevCode + x11KeycodeOffset;
    return (static_cast<unsigned char>(keys[static_cast<std::size_t>(keycode / 8)]) & (1U << (keycode % 8))) != 0;
}

void XTestKeys::grabKey(int evdevCode)
{
    XGrabKey(m_display, evdevCode + x11KeycodeOffset, AnyModifier, DefaultRootWindow(m_display), False, GrabModeAsync,
             GrabModeAsync);
    XSync(m_display, False);
}

void XTestKeys::ungrabKey(int evdevCode)
{
    XUngrabKey(m_display, evdevCode + x11KeycodeOffset, AnyModifier, DefaultRootWindow(m_display));
    XSync(m_display, False);
}

int XTestKeys::grabKeyboard()
{
    const int status =
        XGrabKeyboard(m_display, DefaultRootWindow(m_display), False, GrabModeAsync, GrabModeAsync, CurrentTime);
    XSync(m_display, False);
    return status;
}

void XTestKeys::ungrabKeyboard()
{
    XUngrabKeyboard(m_display, CurrentTime);
    XSync(m_display, False);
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
            window = *reinterpret_cast<unsigned long*>(data);
        }
        XFree(data);
    }
    return window;
}
