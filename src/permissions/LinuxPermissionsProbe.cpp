/*
 * Answers each permission question with a fresh look at the microphone service, the X server or
 * the evdev folder, and keeps no result between calls.
 */
#include "permissions/LinuxPermissionsProbe.h"

#include "app/MicrophonePermission.h"
#include "x11/EvdevKeyboards.h"
#include "x11/X11Display.h"
#include "x11/X11Extensions.h"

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
    // Once set, the callback decides alone: when it says no, XTest is not tried as a fallback.
    if (m_waylandPasteKeys) {
        return m_waylandPasteKeys();
    }
    // A short-lived connection per question: the answer is the server's as it is now.
    const X11Display display(m_displayName);
    return X11Extensions::hasXTest(display.get());
}

bool LinuxPermissionsProbe::inputMonitoringAllowed() const
{
    // The lambda's scope ends the display object before the evdev folder is looked at.
    const bool rawEvents = [this] {
        const X11Display display(m_displayName);
        return X11Extensions::xInput2Opcode(display.get()).has_value();
    }();
    // Either source is enough; the folder is searched only when XInput2 is missing.
    return rawEvents || EvdevKeyboards::hasReadableKeyboard(m_evdevDirectory);
}
