#include "ui/DesktopCompositing.h"

#include <QGuiApplication>
#include <X11/Xlib.h>

namespace DesktopCompositing {

bool translucentWindowsBlend()
{
    auto* x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (x11 == nullptr || x11->display() == nullptr) {
        // Wayland and other platforms compose every window.
        return true;
    }
    Display* display = x11->display();
    const QByteArray selection = "_NET_WM_CM_S" + QByteArray::number(DefaultScreen(display));
    const Atom atom = XInternAtom(display, selection.constData(), False);
    return XGetSelectionOwner(display, atom) != None;
}

} // namespace DesktopCompositing
