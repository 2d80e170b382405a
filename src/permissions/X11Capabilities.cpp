/*
 * Asks an X server about its extensions, one connection per question. Both public functions pass
 * their query to one helper, which opens the display, traps X errors and closes it again.
 */
#include "permissions/X11Capabilities.h"

#include "hotkey/X11ErrorTrap.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>

namespace X11Capabilities {

namespace {

template <typename Query> bool ask(const QByteArray& displayName, Query query)
{
    Display* display = XOpenDisplay(displayName.isEmpty() ? nullptr : displayName.constData());
    if (display == nullptr) {
        return false;
    }
    bool answer = false;
    {
        // The inner scope ends the trap while the display is still open; closing first would leave
        // it a dangling pointer.
        X11ErrorTrap trap(display);
        // A query that says yes still counts as no if the sync reports an X error.
        answer = query(display) && trap.sync() == Success;
    }
    XCloseDisplay(display);
    return answer;
}

} // namespace

bool hasXTest(const QByteArray& displayName)
{
    return ask(displayName, [](Display* display) {
        int event = 0;
        int error = 0;
        int major = 0;
        int minor = 0;
        return XTestQueryExtension(display, &event, &error, &major, &minor) != 0;
    });
}

bool hasXInput2(const QByteArray& displayName)
{
    return ask(displayName, [](Display* display) {
        int opcode = 0;
        int event = 0;
        int error = 0;
        if (!XQueryExtension(display, "XInputExtension", &opcode, &event, &error)) {
            return false;
        }
        // XInput 1 uses the same extension name, so its presence proves nothing about version 2
        // until this request succeeds.
        int major = 2;
        int minor = 2;
        return XIQueryVersion(display, &major, &minor) == Success;
    });
}

} // namespace X11Capabilities
