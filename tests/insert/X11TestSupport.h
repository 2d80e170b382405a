#pragma once

#include <QString>
#include <QWindow>

// Small X11 chores for the insertion tests, done from a connection of their own.
namespace X11TestSupport {

// Replaces the WM_CLASS of a window, as if another program owned it.
void setWindowClass(WId window, const QString& instance, const QString& windowClass);

// The CLIPBOARD contents as another client (xclip) reads them; runs the event loop meanwhile so
// this process can answer as the selection owner.
QString clipboardSeenByAnotherClient();
// The same for one target (a MIME type such as "text/html", or "TARGETS" for the list of them).
QString clipboardSeenByAnotherClient(const QString& target);

} // namespace X11TestSupport
