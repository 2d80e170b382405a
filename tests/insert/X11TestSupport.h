#pragma once

#include <QString>
#include <QWindow>

typedef struct _XDisplay Display;

// Small X11 chores for the insertion tests, done from a connection of their own.
namespace X11TestSupport {

// Replaces the WM_CLASS of a window, as if another program owned it.
void setWindowClass(WId window, const QString& instance, const QString& windowClass);

// The CLIPBOARD contents as another client (xclip) reads them; runs the event loop meanwhile so
// this process can answer as the selection owner.
QString clipboardSeenByAnotherClient();
// The same for one target (a MIME type such as "text/html", or "TARGETS" for the list of them).
QString clipboardSeenByAnotherClient(const QString& target);

// Takes the CLIPBOARD on a connection of its own and never answers a request for it, as a program
// that hangs while owning the clipboard does. Closing the connection gives the selection up.
class SilentClipboardOwner {
public:
    SilentClipboardOwner();
    ~SilentClipboardOwner();
    SilentClipboardOwner(const SilentClipboardOwner&) = delete;
    SilentClipboardOwner& operator=(const SilentClipboardOwner&) = delete;

    bool owns() const { return m_owns; }

private:
    Display* m_display;
    unsigned long m_window = 0;
    bool m_owns = false;
};

} // namespace X11TestSupport
