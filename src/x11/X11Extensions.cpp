#include "x11/X11Extensions.h"

#include "x11/X11ErrorTrap.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>

namespace X11Extensions {

bool hasXTest(Display* display)
{
    if (display == nullptr) {
        return false;
    }
    X11ErrorTrap trap(display);
    int event = 0;
    int error = 0;
    int major = 0;
    int minor = 0;
    const bool present = XTestQueryExtension(display, &event, &error, &major, &minor) != 0;
    return trap.sync() == Success && present;
}

std::optional<int> xInput2Opcode(Display* display)
{
    if (display == nullptr) {
        return std::nullopt;
    }
    X11ErrorTrap trap(display);
    int opcode = 0;
    int event = 0;
    int error = 0;
    if (!XQueryExtension(display, "XInputExtension", &opcode, &event, &error)) {
        trap.sync();
        return std::nullopt;
    }
    int major = 2;
    int minor = 2;
    const bool supported = XIQueryVersion(display, &major, &minor) == Success;
    if (trap.sync() != Success || !supported) {
        return std::nullopt;
    }
    return opcode;
}

} // namespace X11Extensions
