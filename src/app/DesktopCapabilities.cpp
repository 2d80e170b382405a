/*
 * Turns the chosen clipboard, key and window mechanisms into one log line, each enum value mapped
 * to a fixed lowercase name; a default-constructed object gives "clipboard=qt keys=none
 * window=unknown".
 */
#include "app/DesktopCapabilities.h"

QString DesktopCapabilities::insertionLogLine() const
{
    const QString clipboardName =
        clipboard == Clipboard::DataControl ? QStringLiteral("data-control") : QStringLiteral("qt");
    QString keysName;
    // Without a default branch the compiler can warn when a new enumerator has no name here; its
    // name would stay empty in the line.
    switch (pasteKeys) {
    case PasteKeys::XTest:
        keysName = QStringLiteral("xtest");
        break;
    case PasteKeys::VirtualKeyboard:
        keysName = QStringLiteral("virtual-keyboard");
        break;
    case PasteKeys::RemoteDesktopPortal:
        keysName = QStringLiteral("remote-desktop-portal");
        break;
    case PasteKeys::None:
        keysName = QStringLiteral("none");
        break;
    }
    QString windowName;
    switch (focusedWindow) {
    case FocusedWindow::X11:
        windowName = QStringLiteral("x11");
        break;
    case FocusedWindow::ForeignToplevel:
        windowName = QStringLiteral("foreign-toplevel");
        break;
    case FocusedWindow::Accessibility:
        windowName = QStringLiteral("accessibility");
        break;
    case FocusedWindow::Unknown:
        windowName = QStringLiteral("unknown");
        break;
    }
    // The three-argument arg() fills all places in one pass, so inserted text is never searched
    // for placeholders.
    return QStringLiteral("clipboard=%1 keys=%2 window=%3").arg(clipboardName, keysName, windowName);
}
