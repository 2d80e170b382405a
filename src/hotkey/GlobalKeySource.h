#pragma once

#include "app/HotkeyChoice.h"
#include "hotkey/KeyEvent.h"

#include <functional>

// The desktop-wide key source: passive grabs that take the hotkey away from every other window,
// and listen-only raw key events that see every key without taking any.
class GlobalKeySource {
public:
    using Handler = std::function<void(const KeyEvent&)>;

    virtual ~GlobalKeySource() = default;

    // Connects to the desktop; false when there is none (no X display).
    virtual bool open() = 0;
    // Releases every grab and selection and disconnects.
    virtual void close() = 0;

    // Grabs the hotkey in every lock-key variant; false, holding nothing, when any grab is refused.
    virtual bool grabHotkey(HotkeyChoice choice) = 0;
    // Grabs or releases Escape (any modifiers); answers whether Escape is grabbed afterwards.
    virtual bool setEscapeGrabbed(bool grabbed) = 0;
    // Starts listen-only raw key events; false when the desktop cannot deliver them.
    virtual bool listenRaw() = 0;

    virtual ModifierMasks modifierMasks() const = 0;

    // Keys that reached us through a grab, and keys seen through raw events.
    void setHandlers(Handler grabbed, Handler raw)
    {
        m_grabbed = std::move(grabbed);
        m_raw = std::move(raw);
    }

protected:
    void deliverGrabbed(const KeyEvent& event) const
    {
        if (m_grabbed) {
            m_grabbed(event);
        }
    }
    void deliverRaw(const KeyEvent& event) const
    {
        if (m_raw) {
            m_raw(event);
        }
    }

private:
    Handler m_grabbed;
    Handler m_raw;
};
