#include "app/PressTargetWindow.h"

#include "app/OwnWindowFocus.h"

void PressTargetWindow::confirmActiveWindow(Confirmed answer) const
{
    m_desktop.confirmActiveWindow([this, answer = std::move(answer)](const WindowIdentity& front) {
        // Our own focus is read when the desktop has answered, on the GUI thread.
        answer(target(front, m_own.textFieldFocused()));
    });
}

WindowIdentity PressTargetWindow::target(const WindowIdentity& desktop, bool ownTextFieldFocused)
{
    if (!desktop.ours) {
        return desktop;
    }
    // Ours: a field of ours with the focus is a target like any other; our page without one, or a
    // report naming ours after our windows lost the focus, is none.
    return ownTextFieldFocused ? desktop : WindowIdentity{};
}
