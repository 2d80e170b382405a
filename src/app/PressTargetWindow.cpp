#include "app/PressTargetWindow.h"

#include "app/OwnWindowFocus.h"

void PressTargetWindow::confirmActiveWindow(Confirmed answer) const
{
    m_desktop.confirmActiveWindow([this, answer = std::move(answer)](const WindowIdentity& front) {
        // Our own focus is read when the desktop has answered, on the GUI thread.
        answer(target(front, m_own.windowActive(), m_own.textFieldFocused()));
    });
}

WindowIdentity PressTargetWindow::target(const WindowIdentity& desktop, bool ownWindowActive, bool ownTextFieldFocused)
{
    if (ownWindowActive) {
        return ownTextFieldFocused ? desktop : WindowIdentity{};
    }
    // The desktop still names one of ours although none of ours has the focus: its report is behind.
    if (desktop.ours) {
        return {};
    }
    return desktop;
}
