/*
 * Lets the insertion tests act as a second program towards the X server. The window class and the
 * silent clipboard owner use Xlib connections opened here, apart from Qt's, while the clipboard is
 * read by running xclip. That read keeps the event loop turning, because the owner asked may be
 * this very process.
 */
#include "insert/X11TestSupport.h"

#include <QProcess>
#include <QTest>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace X11TestSupport {

void setWindowClass(WId window, const QString& instance, const QString& windowClass)
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        return;
    }
    // XClassHint holds only pointers, so these arrays must live until XSetClassHint has returned.
    QByteArray name = instance.toUtf8();
    QByteArray cls = windowClass.toUtf8();
    XClassHint hint{name.data(), cls.data()};
    XSetClassHint(display, static_cast<Window>(window), &hint);
    XSync(display, False);
    XCloseDisplay(display);
}

QString clipboardSeenByAnotherClient()
{
    return clipboardSeenByAnotherClient(QString());
}

QString clipboardSeenByAnotherClient(const QString& target)
{
    QStringList arguments{QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")};
    if (!target.isEmpty()) {
        arguments << QStringLiteral("-t") << target;
    }
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"), arguments);
    if (!QTest::qWaitFor([&] { return xclip.state() == QProcess::NotRunning; }, 5000)) {
        // The text returned here differs from an empty clipboard, so a hanging owner shows up in
        // the failed comparison.
        xclip.kill();
        xclip.waitForFinished();
        return QStringLiteral("<xclip did not finish>");
    }
    return QString::fromUtf8(xclip.readAllStandardOutput());
}

SilentClipboardOwner::SilentClipboardOwner()
    : m_display(XOpenDisplay(nullptr))
{
    if (m_display == nullptr) {
        return;
    }
    m_window = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 1, 1, 0, 0, 0);
    const Atom clipboard = XInternAtom(m_display, "CLIPBOARD", False);
    XSetSelectionOwner(m_display, clipboard, m_window, CurrentTime);
    XSync(m_display, False);
    // Its events are never read: every request for the contents stays unanswered.
    m_owns = XGetSelectionOwner(m_display, clipboard) == m_window;
}

SilentClipboardOwner::~SilentClipboardOwner()
{
    if (m_display != nullptr) {
        XDestroyWindow(m_display, m_window);
        XCloseDisplay(m_display);
    }
}

} // namespace X11TestSupport
