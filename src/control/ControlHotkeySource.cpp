#include "control/ControlHotkeySource.h"

#include <QMetaObject>
#include <QPointer>

ControlHotkeySource::ControlHotkeySource(QObject* parent)
    : QObject(parent)
{
}

bool ControlHotkeySource::start()
{
    stop();
    m_started = true;
    return true;
}

void ControlHotkeySource::stop()
{
    m_started = false;
    m_pressed = false;
    m_cancelEnabled = false;
}

void ControlHotkeySource::press()
{
    if (!m_started || m_pressed) {
        return;
    }
    m_pressed = true;
    queue(Callback::Pressed);
}

void ControlHotkeySource::release()
{
    if (!m_started || !m_pressed) {
        return;
    }
    m_pressed = false;
    queue(Callback::Released);
}

void ControlHotkeySource::toggle()
{
    if (!m_pressed) {
        press();
    }
    release();
}

void ControlHotkeySource::cancel()
{
    if (!m_started || !m_cancelEnabled) {
        return;
    }
    queue(Callback::Cancel);
}

void ControlHotkeySource::queue(Callback which)
{
    // Queued like the keyboard's events: the command's caller (a socket or bus handler) never
    // runs the coordinator from inside its own handling, and the order of commands is kept.
    QMetaObject::invokeMethod(
        this,
        [this, which] {
            const std::function<void()>& callback = which == Callback::Pressed    ? m_callbacks.pressed
                                                    : which == Callback::Released ? m_callbacks.released
                                                                                  : m_callbacks.cancel;
            if (callback) {
                callback();
            }
        },
        Qt::QueuedConnection);
}
