#include "insert/XTestKeystrokePoster.h"

#include "hotkey/X11ErrorTrap.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <linux/input-event-codes.h>
#include <vector>

namespace {

class Connection {
public:
    explicit Connection(const QByteArray& name)
        : display(XOpenDisplay(name.isEmpty() ? nullptr : name.constData()))
    {
    }
    ~Connection()
    {
        if (display != nullptr) {
            XCloseDisplay(display);
        }
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool hasXTest() const
    {
        int event = 0;
        int error = 0;
        int major = 0;
        int minor = 0;
        return display != nullptr && XTestQueryExtension(display, &event, &error, &major, &minor);
    }

    Display* display;
};

// The key that carries keysym in the current keymap; the evdev position when no key does (a
// layout without Latin letters still pastes with the key where V is on a US keyboard).
KeyCode keycodeFor(Display* display, KeySym keysym, int evdevFallback)
{
    const KeyCode code = XKeysymToKeycode(display, keysym);
    return code != 0 ? code : static_cast<KeyCode>(evdevFallback + 8);
}

} // namespace

bool XTestKeystrokePoster::canPost() const
{
    return Connection(m_displayName).hasXTest();
}

bool XTestKeystrokePoster::postPaste(bool withShift)
{
    Connection connection(m_displayName);
    if (!connection.hasXTest()) {
        return false;
    }
    Display* display = connection.display;
    const KeyCode control = keycodeFor(display, XK_Control_L, KEY_LEFTCTRL);
    const KeyCode shift = keycodeFor(display, XK_Shift_L, KEY_LEFTSHIFT);
    const KeyCode v = keycodeFor(display, XK_v, KEY_V);

    std::vector<std::pair<KeyCode, bool>> sequence{{control, true}};
    if (withShift) {
        sequence.emplace_back(shift, true);
    }
    sequence.insert(sequence.end(), {{v, true}, {v, false}});
    if (withShift) {
        sequence.emplace_back(shift, false);
    }
    sequence.emplace_back(control, false);

    X11ErrorTrap trap(display);
    bool posted = true;
    for (const auto& [keycode, down] : sequence) {
        posted = XTestFakeKeyEvent(display, keycode, down ? True : False, CurrentTime) != 0 && posted;
    }
    return trap.sync() == Success && posted;
}
