#pragma once

#include "app/LoginAutostart.h"

#include <QByteArray>
#include <QString>

// The XDG autostart entry $XDG_CONFIG_HOME/autostart/local.tarvek.Voxmere.desktop: the program's
// desktop entry with Exec set to "<program> --background", so a start at login stays in the tray.
// The entry is written by replacing the file (never through a link planted at its name) and
// removed to turn the start off; Hidden=true or X-GNOME-Autostart-enabled=false read as off.
class XdgAutostart final : public LoginAutostart {
public:
    static inline const QString entryName = QStringLiteral("local.tarvek.Voxmere.desktop");
    // Entries larger than this are not read beyond it.
    static constexpr qint64 maximumEntrySize = 64 * 1024;

    // configHome: the XDG config folder; program: the absolute path of the executable to start.
    XdgAutostart(QString configHome, QString program);

    // $XDG_CONFIG_HOME when it is an absolute path, else ~/.config.
    static QString defaultConfigHome();

    QString entryPath() const;
    bool isEnabled() const override;
    std::optional<QString> setEnabled(bool enabled) override;

    // The autostart entry written for program, or nothing when program cannot be named in an
    // Exec line (not absolute, or holding a line break or another control character).
    static std::optional<QByteArray> entryFor(const QString& program);
    // Whether the session starts an entry with this content: false for Hidden=true or
    // X-GNOME-Autostart-enabled=false in its [Desktop Entry] group.
    static bool entryStartsProgram(const QByteArray& content);

private:
    std::optional<QString> write();
    std::optional<QString> remove();

    QString m_configHome;
    QString m_program;
};
