#pragma once

#include <QString>
#include <functional>

// A top-level window as the insertion path tells windows apart: its id and the class part of
// its WM_CLASS (or the application's name where the desktop tells no class). Id 0 means no window
// could be made out.
struct WindowIdentity {
    quint64 id = 0;
    QString windowClass;
    // The widget with the keyboard focus is a terminal, as the desktop's accessibility tree says;
    // false where nobody says (the class alone then decides).
    bool focusInTerminal = false;
    // The window is one of this program's own, as the desktop tells; false where it does not say.
    bool ours = false;

    bool isKnown() const { return id != 0; }
    // "class(0xid)" for the diagnostic log; "unknown" without a window.
    QString describe() const
    {
        if (!isKnown()) {
            return QStringLiteral("unknown");
        }
        const QString name = windowClass.isEmpty() ? QStringLiteral("-") : windowClass;
        return name + QStringLiteral("(0x") + QString::number(id, 16) +
               (focusInTerminal ? QStringLiteral(",terminal)") : QStringLiteral(")"));
    }
};

// Which application is in front, by its window and the class part of that window's WM_CLASS.
class ActiveWindowClass {
public:
    virtual ~ActiveWindowClass() = default;
    // Id 0 when no window is active or the desktop does not say which one is.
    virtual WindowIdentity activeWindow() const = 0;
    // Empty when no window is active or it has no class.
    QString activeWindowClass() const { return activeWindow().windowClass; }

    using Confirmed = std::function<void(const WindowIdentity& front)>;
    // The window in front now, asked of the desktop where activeWindow() only knows what the last
    // report said (a report may still be on its way). Answers once, on the GUI thread, within a
    // bounded time: later than the call where the desktop had to be asked. Here, at once, with
    // activeWindow(): sources that read the desktop directly are never behind.
    virtual void confirmActiveWindow(Confirmed answer) const { answer(activeWindow()); }
};
