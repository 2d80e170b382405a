#pragma once

#include "insert/KeystrokePoster.h"

#include <chrono>

class WaylandConnection;
struct zwp_virtual_keyboard_manager_v1;
struct zwp_virtual_keyboard_v1;

// The paste keystroke through the virtual-keyboard protocol (wlroots compositors). The keyboard
// and its keymap are made on the first paste and kept; the compositor must have taken the keymap
// before the first key, or that key is lost.
class WaylandKeystrokePoster final : public KeystrokePoster {
public:
    explicit WaylandKeystrokePoster(WaylandConnection& connection,
                                    std::chrono::milliseconds deadline = std::chrono::milliseconds(1000));
    ~WaylandKeystrokePoster() override;
    WaylandKeystrokePoster(const WaylandKeystrokePoster&) = delete;
    WaylandKeystrokePoster& operator=(const WaylandKeystrokePoster&) = delete;

    // Whether the compositor offers the virtual keyboard for our seat.
    bool isAvailable() const;
    // True while the compositor can be reached: a Wayland session always takes the clipboard
    // path, and a paste the compositor cannot carry out is reported by postPaste() as not posted,
    // with the text left on the clipboard.
    bool canPost() const override;
    bool postPaste(bool withShift) override;

    // The keymap the keyboard uploads: Control, Shift and V only, at their evdev codes.
    static const char* keymap();

private:
    bool ensureKeyboard();

    WaylandConnection& m_connection;
    std::chrono::milliseconds m_deadline;
    zwp_virtual_keyboard_manager_v1* m_manager = nullptr;
    zwp_virtual_keyboard_v1* m_keyboard = nullptr;
};
