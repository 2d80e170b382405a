#pragma once

#include "app/HotkeyChoice.h"

#include <functional>

// Where dictation's key events come from: the desktop keyboard today, and any other channel that
// can say "pressed", "released" and "cancel" (a control command, a desktop portal). The
// coordinator and the lifecycle see only this contract, never a concrete source.
class HotkeySource {
public:
    struct Callbacks {
        std::function<void()> pressed;
        std::function<void()> released;
        std::function<void()> cancel;
    };

    virtual ~HotkeySource() = default;

    // Always delivered on the GUI thread, never from inside a source's own event handling.
    virtual void setCallbacks(Callbacks callbacks) = 0;
    // Takes effect at the next start().
    virtual void setChoice(HotkeyChoice choice) = 0;
    // Forgets a press in progress, so a changed choice starts from a clean state.
    virtual void clearPressed() = 0;
    // (Re)starts observing; answers whether the hotkey can be observed at all.
    virtual bool start() = 0;
    // Releases every grab, device and channel the source holds.
    virtual void stop() = 0;
    // While enabled, Escape is reported as cancel.
    virtual void setCancelEnabled(bool enabled) = 0;
};
