#include "control/ControlHotkeySource.h"

HotkeySource::Status ControlHotkeySource::start(HotkeyChoice)
{
    m_started = true;
    return status();
}

void ControlHotkeySource::press()
{
    report(Signal::Pressed);
}

void ControlHotkeySource::release()
{
    report(Signal::Released);
}

void ControlHotkeySource::toggle()
{
    report(Signal::Pressed);
    report(Signal::Released);
}

void ControlHotkeySource::cancel()
{
    report(Signal::Cancel);
}

void ControlHotkeySource::report(Signal signal) const
{
    if (m_started && m_sink) {
        m_sink(signal);
    }
}
