#pragma once

#include <functional>

// Key state straight from the keyboard devices, below the display server; it still works
// without an X server.
class RawKeyboardSource {
public:
    virtual ~RawKeyboardSource() = default;
    // Watches keyCode (evdev) on every keyboard that has it. Answers 0 when at least one keyboard
    // is open, else a negative errno (-EACCES without read access to the devices).
    virtual int open(int keyCode, std::function<void(bool isDown)> onChange) = 0;
    virtual void close() = 0;
};
