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
        xclip.kill();
        xclip.waitForFinished();
        return QStringLiteral("<xclip did not finish>");
    }
    return QString::fromUtf8(xclip.readAllStandardOutput());
}

} // namespace X11TestSupport
