#include "permissions/LinuxPermissionsProbe.h"

#include "app/MicrophonePermission.h"
#include "hotkey/EvdevKeyboards.h"
#include "permissions/X11Capabilities.h"

LinuxPermissionsProbe::LinuxPermissionsProbe(MicrophonePermission& microphone, QByteArray displayName,
                                             QString evdevDirectory)
    : m_microphone(microphone)
    , m_displayName(std::move(displayName))
    , m_evdevDirectory(std::move(evdevDirectory))
{
}

bool LinuxPermissionsProbe::microphoneAuthorized() const
{
    return m_microphone.isAuthorized();
}

bool LinuxPermissionsProbe::accessibilityTrusted() const
{
    return X11Capabilities::hasXTest(m_displayName);
}

bool LinuxPermissionsProbe::inputMonitoringAllowed() const
{
    return X11Capabilities::hasXInput2(m_displayName) || EvdevKeyboards::hasReadableKeyboard(m_evdevDirectory);
}
