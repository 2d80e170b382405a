#pragma once

#include "config/HotkeyChoice.h"

#include <functional>

// What the application lifecycle needs from the global hotkey monitor.
class HotkeyControl {
public:
    struct Callbacks {
        std::function<void()> pressed;
        std::function<void()> released;
        std::function<void()> cancel;
    };

    virtual ~HotkeyControl() = default;
    // Delivered on the GUI thread.
    virtual void setCallbacks(Callbacks callbacks) = 0;
    virtual void setChoice(HotkeyChoice choice) = 0;
    // Forgets a press in progress, so a changed choice starts from a clean state.
    virtual void clearPressed() = 0;
    // (Re)starts observing; answers whether the hotkey can be observed at all.
    virtual bool start() = 0;
};
