#include "insert/XTestKeystrokePoster.h"

#include "x11/X11Display.h"
#include "x11/X11Extensions.h"
#include "x11/X11KeyStrokes.h"

#include <X11/keysym.h>
#include <linux/input-event-codes.h>

bool XTestKeystrokePoster::canPost() const
{
    const X11Display display(m_displayName);
    return X11Extensions::hasXTest(display.get());
}

bool XTestKeystrokePoster::postPaste(bool withShift)
{
    const X11Display display(m_displayName);
    if (!X11Extensions::hasXTest(display.get())) {
        return false;
    }
    Display* connection = display.get();
    std::vector<X11KeyStrokes::KeyCode> modifiers{X11KeyStrokes::keycodeFor(connection, XK_Control_L, KEY_LEFTCTRL)};
    if (withShift) {
        modifiers.push_back(X11KeyStrokes::keycodeFor(connection, XK_Shift_L, KEY_LEFTSHIFT));
    }
    return X11KeyStrokes::postChord(connection, modifiers, X11KeyStrokes::keycodeFor(connection, XK_v, KEY_V));
}
