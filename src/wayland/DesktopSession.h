#pragma once

#include <QProcessEnvironment>
#include <QString>

// Which kind of graphical session Voxmere runs in. XWayland sets DISPLAY inside a Wayland session
// too, so DISPLAY alone never makes a session X11: the session type wins, then WAYLAND_DISPLAY.
struct DesktopSession {
    enum class Kind { X11, Wayland, Unknown };

    Kind kind = Kind::Unknown;
    QString waylandDisplay;
    QString x11Display;
    // The compositor or desktop the environment names ("sway", "KDE", "GNOME"), "" when none does.
    QString compositor;

    bool isWayland() const { return kind == Kind::Wayland; }
    // Whether X clients (our own windows among them) can run here, through XWayland in a Wayland
    // session.
    bool hasX11Display() const { return !x11Display.isEmpty(); }
    // One line for the diagnostic log and the settings page, e.g.
    // "session=wayland WAYLAND_DISPLAY=wayland-1 DISPLAY=:0".
    QString describe() const;

    static DesktopSession detect(const QProcessEnvironment& environment);
    static QString compositorName(const QProcessEnvironment& environment);
    static DesktopSession current() { return detect(QProcessEnvironment::systemEnvironment()); }

    // The Qt platform our windows should use, or empty to leave Qt's own choice. In a Wayland
    // session with XWayland our windows run as X clients: only there can the overlay card be an
    // override-redirect window that the compositor never tiles, places or focuses. A platform the
    // user chose (QT_QPA_PLATFORM) is kept.
    static QByteArray preferredQtPlatform(const QProcessEnvironment& environment);
    static QByteArray preferredQtPlatform(const DesktopSession& session, const QProcessEnvironment& environment);
};

// Puts the preferred Qt platform in place for the QApplication about to be made, then takes it
// back (restore(), once that object exists): programs we start later, such as a browser for a help
// page, make their own choice.
class PreferredQtPlatform {
public:
    explicit PreferredQtPlatform(const DesktopSession& session = DesktopSession::current());
    ~PreferredQtPlatform() { restore(); }
    PreferredQtPlatform(const PreferredQtPlatform&) = delete;
    PreferredQtPlatform& operator=(const PreferredQtPlatform&) = delete;

    // The platform set, or empty when Qt was left to choose.
    QByteArray chosen() const { return m_chosen; }
    void restore();

private:
    QByteArray m_chosen;
};
