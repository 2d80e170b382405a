#pragma once

#include "app/KeystrokePoster.h"

#include <QByteArray>
#include <chrono>

class WaylandConnection;
struct zwp_virtual_keyboard_manager_v1;
struct zwp_virtual_keyboard_v1;

// The paste keystroke through the virtual-keyboard protocol (wlroots compositors). The keyboard
// and its keymap are made on the first paste and kept; the compositor must have taken the keymap
// before the first key, or that key is lost.
class WaylandKeystrokePoster final : public KeystrokePoster {
public:
    // deadline: for each answer of the compositor; switchSettle: how long the focused window gets to
    // take in our keyboard before the keys.
    explicit WaylandKeystrokePoster(WaylandConnection& connection,
                                    std::chrono::milliseconds deadline = std::chrono::milliseconds(1000),
                                    std::chrono::milliseconds switchSettle = std::chrono::milliseconds(50));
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

    // The keymap the keyboard uploads (US layout), as keymap text; empty when it does not compile.
    struct Keymap {
        QByteArray text;
    };
    static Keymap compileKeymap();

private:
    bool ensureKeyboard();

    WaylandConnection& m_connection;
    std::chrono::milliseconds m_deadline;
    std::chrono::milliseconds m_switchSettle;
    zwp_virtual_keyboard_manager_v1* m_manager = nullptr;
    zwp_virtual_keyboard_v1* m_keyboard = nullptr;
    Keymap m_keymap;
};
