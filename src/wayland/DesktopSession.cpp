#include "wayland/DesktopSession.h"

QString DesktopSession::describe() const
{
    QString name;
    switch (kind) {
    case Kind::X11:
        name = QStringLiteral("x11");
        break;
    case Kind::Wayland:
        name = QStringLiteral("wayland");
        break;
    case Kind::Unknown:
        name = QStringLiteral("unknown");
        break;
    }
    return QStringLiteral("session=%1 WAYLAND_DISPLAY=%2 DISPLAY=%3")
        .arg(name, waylandDisplay.isEmpty() ? QStringLiteral("-") : waylandDisplay,
             x11Display.isEmpty() ? QStringLiteral("-") : x11Display);
}

DesktopSession DesktopSession::detect(const QProcessEnvironment& environment)
{
    DesktopSession session;
    session.waylandDisplay = environment.value(QStringLiteral("WAYLAND_DISPLAY"));
    session.x11Display = environment.value(QStringLiteral("DISPLAY"));
    const QString type = environment.value(QStringLiteral("XDG_SESSION_TYPE")).trimmed().toLower();
    if (type == QLatin1String("wayland")) {
        session.kind = Kind::Wayland;
    } else if (type == QLatin1String("x11")) {
        session.kind = Kind::X11;
    } else if (!session.waylandDisplay.isEmpty()) {
        // A compositor started from a text console leaves the type at "tty" (or unset).
        session.kind = Kind::Wayland;
    } else if (!session.x11Display.isEmpty()) {
        session.kind = Kind::X11;
    }
    return session;
}

QByteArray DesktopSession::preferredQtPlatform(const QProcessEnvironment& environment)
{
    if (!environment.value(QStringLiteral("QT_QPA_PLATFORM")).isEmpty()) {
        return {};
    }
    const DesktopSession session = detect(environment);
    return session.isWayland() && session.hasX11Display() ? QByteArrayLiteral("xcb") : QByteArray();
}

PreferredQtPlatform::PreferredQtPlatform()
    : m_chosen(DesktopSession::preferredQtPlatform(QProcessEnvironment::systemEnvironment()))
{
    if (!m_chosen.isEmpty()) {
        qputenv("QT_QPA_PLATFORM", m_chosen);
    }
}

void PreferredQtPlatform::restore()
{
    if (!m_chosen.isEmpty()) {
        qunsetenv("QT_QPA_PLATFORM");
        m_chosen.clear();
    }
}
