#pragma once

#include "app/PermissionsProbe.h"

#include <QByteArray>
#include <QString>
#include <optional>

class MicrophonePermission;

// The three permissions as a Linux desktop grants them: audio capture as the microphone
// service answers; paste keys when the X server has XTest (in a Wayland session: when the
// compositor takes a virtual keyboard); global keys when it has XInput2 or when at least one
// evdev keyboard is readable (the `input` group). Every query looks afresh.
class LinuxPermissionsProbe final : public PermissionsProbe {
public:
    explicit LinuxPermissionsProbe(MicrophonePermission& microphone, QByteArray displayName = {},
                                   QString evdevDirectory = QStringLiteral("/dev/input"));

    bool microphoneAuthorized() const override;
    bool accessibilityTrusted() const override;
    bool inputMonitoringAllowed() const override;

    // In a Wayland session XTest keys reach XWayland windows only, so the paste keys are there
    // exactly when the insertion services found a virtual keyboard at start. Set once, before the
    // first query.
    void setWaylandPasteKeys(bool available) { m_waylandPasteKeys = available; }

private:
    MicrophonePermission& m_microphone;
    QByteArray m_displayName;
    QString m_evdevDirectory;
    std::optional<bool> m_waylandPasteKeys;
};
