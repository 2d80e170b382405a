#include "insert/XTestKeystrokePoster.h"

#include "x11/X11Extensions.h"
#include "x11/X11KeyStrokes.h"
#include "x11/X11Lock.h"

#include <X11/keysym.h>
#include <linux/input-event-codes.h>

Display* XTestKeystrokePoster::xtestConnection() const
{
    Display* display = m_display.get();
    if (display == nullptr) {
        return nullptr;
    }
    if (!m_hasXTest || m_checkedConnection != m_display.connectionsOpened()) {
        m_hasXTest = X11Extensions::hasXTest(display);
        m_checkedConnection = m_display.connectionsOpened();
    }
    return *m_hasXTest ? display : nullptr;
}

bool XTestKeystrokePoster::canPost() const
{
    const X11Lock lock;
    return xtestConnection() != nullptr;
}

bool XTestKeystrokePoster::postPaste(bool withShift)
{
    const X11Lock lock;
    Display* connection = xtestConnection();
    if (connection == nullptr) {
        return false;
    }
    std::vector<X11KeyStrokes::KeyCode> modifiers{X11KeyStrokes::keycodeFor(connection, XK_Control_L, KEY_LEFTCTRL)};
    if (withShift) {
        modifiers.push_back(X11KeyStrokes::keycodeFor(connection, XK_Shift_L, KEY_LEFTSHIFT));
    }
    return X11KeyStrokes::postChord(connection, modifiers, X11KeyStrokes::keycodeFor(connection, XK_v, KEY_V));
}
