#pragma once

#include "app/PermissionsProbe.h"

#include <QByteArray>
#include <QString>

class MicrophonePermission;

// The three permissions as a Linux desktop grants them: audio capture as the microphone
// service answers; paste keys when the X server has XTest; global keys when it has XInput2 or
// when at least one evdev keyboard is readable (the `input` group). Every query looks afresh.
class LinuxPermissionsProbe final : public PermissionsProbe {
public:
    explicit LinuxPermissionsProbe(MicrophonePermission& microphone, QByteArray displayName = {},
                                   QString evdevDirectory = QStringLiteral("/dev/input"));

    bool microphoneAuthorized() const override;
    bool accessibilityTrusted() const override;
    bool inputMonitoringAllowed() const override;

private:
    MicrophonePermission& m_microphone;
    QByteArray m_displayName;
    QString m_evdevDirectory;
};
