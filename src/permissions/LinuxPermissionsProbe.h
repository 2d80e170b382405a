#pragma once

#include "app/PermissionsProbe.h"

#include <QByteArray>
#include <QString>
#include <functional>

class MicrophonePermission;

// The three permissions as a Linux desktop grants them: audio capture as the microphone
// service answers; paste keys when the X server has XTest (in a Wayland session: when the
// insertion services can post keys, through a virtual keyboard or the desktop's remote-desktop
// keyboard); global keys when it has XInput2 or when at least one evdev keyboard is readable (the
// `input` group). Every query looks afresh.
class LinuxPermissionsProbe final : public PermissionsProbe {
public:
    explicit LinuxPermissionsProbe(MicrophonePermission& microphone, QByteArray displayName = {},
                                   QString evdevDirectory = QStringLiteral("/dev/input"));

    bool microphoneAuthorized() const override;
    bool accessibilityTrusted() const override;
    bool inputMonitoringAllowed() const override;

    // In a Wayland session XTest keys reach XWayland windows only, so the paste keys are there
    // exactly when the insertion services can post them; asked on every query (from the probe's
    // worker thread: it must be safe to call there). Set once, before the first query.
    void setWaylandPasteKeys(std::function<bool()> available) { m_waylandPasteKeys = std::move(available); }

private:
    MicrophonePermission& m_microphone;
    QByteArray m_displayName;
    QString m_evdevDirectory;
    std::function<bool()> m_waylandPasteKeys;
};
