#include "control/ControlHotkeySource.h"

HotkeySource::Status ControlHotkeySource::start(HotkeyChoice)
{
    // A press whose release never came is forgotten, as the other sources forget theirs.
    m_held = false;
    m_started = true;
    return status();
}

void ControlHotkeySource::press()
{
    m_held = m_started;
    report(Signal::Pressed);
}

void ControlHotkeySource::release()
{
    m_held = false;
    report(Signal::Released);
}

void ControlHotkeySource::toggle()
{
    m_held = false;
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
