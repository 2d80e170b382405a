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

QString DesktopSession::compositorName(const QProcessEnvironment& environment)
{
    // XDG_CURRENT_DESKTOP is a list ("KDE", "ubuntu:GNOME"); the last entry is the desktop itself.
    const QString desktops = environment.value(QStringLiteral("XDG_CURRENT_DESKTOP"));
    const QString named = desktops.section(QLatin1Char(':'), -1).trimmed();
    if (!named.isEmpty()) {
        return named.left(40);
    }
    if (environment.contains(QStringLiteral("SWAYSOCK"))) {
        return QStringLiteral("sway");
    }
    if (environment.contains(QStringLiteral("HYPRLAND_INSTANCE_SIGNATURE"))) {
        return QStringLiteral("Hyprland");
    }
    return {};
}

DesktopSession DesktopSession::detect(const QProcessEnvironment& environment)
{
    DesktopSession session;
    session.waylandDisplay = environment.value(QStringLiteral("WAYLAND_DISPLAY"));
    session.x11Display = environment.value(QStringLiteral("DISPLAY"));
    session.compositor = compositorName(environment);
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
    return preferredQtPlatform(detect(environment), environment);
}

QByteArray DesktopSession::preferredQtPlatform(const DesktopSession& session, const QProcessEnvironment& environment)
{
    if (!environment.value(QStringLiteral("QT_QPA_PLATFORM")).isEmpty()) {
        return {};
    }
    return session.isWayland() && session.hasX11Display() ? QByteArrayLiteral("xcb") : QByteArray();
}

PreferredQtPlatform::PreferredQtPlatform(const DesktopSession& session)
    : m_chosen(DesktopSession::preferredQtPlatform(session, QProcessEnvironment::systemEnvironment()))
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
