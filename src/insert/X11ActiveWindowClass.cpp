#include "insert/X11ActiveWindowClass.h"

#include "x11/X11ErrorTrap.h"
#include "x11/X11Lock.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <optional>
#include <unistd.h>

namespace {

// A window that vanished in the meantime just has no class.
QString classOf(Display* display, Window window)
{
    X11ErrorTrap trap(display);
    XClassHint hint{nullptr, nullptr};
    QString result;
    if (XGetClassHint(display, window, &hint) != 0) {
        if (hint.res_class != nullptr) {
            result = QString::fromUtf8(hint.res_class);
        }
        if (hint.res_name != nullptr) {
            XFree(hint.res_name);
        }
        if (hint.res_class != nullptr) {
            XFree(hint.res_class);
        }
    }
    trap.sync();
    return result;
}

// Whether the window says it belongs to this process (_NET_WM_PID, which Qt sets on its windows).
bool isOurs(Display* display, Window window)
{
    const Atom property = XInternAtom(display, "_NET_WM_PID", True);
    if (property == None) {
        return false;
    }
    X11ErrorTrap trap(display);
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    bool ours = false;
    if (XGetWindowProperty(display, window, property, 0, 1, False, XA_CARDINAL, &type, &format, &count, &remaining,
                           &data) == Success &&
        type == XA_CARDINAL && format == 32 && count == 1 && data != nullptr) {
        // Format-32 properties come as longs.
        ours =
            static_cast<unsigned long>(*reinterpret_cast<const long*>(data)) == static_cast<unsigned long>(::getpid());
    }
    if (data != nullptr) {
        XFree(data);
    }
    trap.sync();
    return ours;
}

// Nothing when no window manager keeps the property; None when it says no window is active.
std::optional<Window> netActiveWindow(Display* display)
{
    const Atom property = XInternAtom(display, "_NET_ACTIVE_WINDOW", True);
    if (property == None) {
        return std::nullopt;
    }
    X11ErrorTrap trap(display);
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    std::optional<Window> window;
    if (XGetWindowProperty(display, DefaultRootWindow(display), property, 0, 1, False, XA_WINDOW, &type, &format,
                           &count, &remaining, &data) == Success &&
        type == XA_WINDOW && format == 32 && count == 1 && data != nullptr) {
        window = *reinterpret_cast<Window*>(data);
    }
    if (data != nullptr) {
        XFree(data);
    }
    trap.sync();
    return window;
}

// The focused window's nearest ancestor (itself included) that has a class; the focused window
// itself when none has. Id 0 when nothing has the focus.
WindowIdentity focusedWindow(Display* display)
{
    Window window = None;
    int revert = 0;
    XGetInputFocus(display, &window, &revert);
    const Window root = DefaultRootWindow(display);
    if (window == None || window == PointerRoot || window == root) {
        return {};
    }
    const Window focused = window;
    // Depth is bounded in practice; the limit only guards against a broken tree.
    for (int depth = 0; depth < 64 && window != None && window != root; ++depth) {
        const QString found = classOf(display, window);
        if (!found.isEmpty()) {
            return {static_cast<quint64>(window), found};
        }
        X11ErrorTrap trap(display);
        Window treeRoot = None;
        Window parent = None;
        Window* children = nullptr;
        unsigned count = 0;
        const Status ok = XQueryTree(display, window, &treeRoot, &parent, &children, &count);
        if (children != nullptr) {
            XFree(children);
        }
        if (trap.sync() != Success || ok == 0) {
            break;
        }
        window = parent;
    }
    return {static_cast<quint64>(focused), QString()};
}

} // namespace

WindowIdentity X11ActiveWindowClass::activeWindow() const
{
    const X11Lock lock;
    Display* display = m_display.get();
    if (display == nullptr) {
        return {};
    }
    const std::optional<Window> active = netActiveWindow(display);
    if (!active) {
        return focusedWindow(display);
    }
    if (*active == None) {
        return {};
    }
    WindowIdentity window{static_cast<quint64>(*active), classOf(display, *active)};
    window.ours = isOurs(display, *active);
    return window;
}
