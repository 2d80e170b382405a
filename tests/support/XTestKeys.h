#pragma once

#include <QString>

typedef struct _XDisplay Display;

// Types on the X server as a separate client and input device would: its own connection, XTest
// fake key events, each one handled by the server before the call returns. Keys are named by
// their Linux evdev code (X keycode - 8) or by the key symbol the server's keymap gives a key
// ("Super_R", "Alt_R", "Escape"). The one key helper of every test that needs an X keyboard.
class XTestKeys {
public:
    XTestKeys();
    ~XTestKeys();
    XTestKeys(const XTestKeys&) = delete;
    XTestKeys& operator=(const XTestKeys&) = delete;

    bool isOpen() const { return m_display != nullptr; }

    bool press(int evdevCode) { return send(evdevCode, true); }
    bool release(int evdevCode) { return send(evdevCode, false); }
    bool tap(int evdevCode) { return press(evdevCode) && release(evdevCode); }
    // False when the keymap has no key for the name.
    bool press(const QString& keysymName) { return send(evdevCodeOf(keysymName), true); }
    bool release(const QString& keysymName) { return send(evdevCodeOf(keysymName), false); }
    bool tap(const QString& keysymName) { return press(keysymName) && release(keysymName); }

    // Whether the server has the key down right now, whoever pressed it.
    bool isDown(int evdevCode) const;
    // The key that carries the key symbol in the server's keymap; -1 when none does.
    int evdevCodeOf(const QString& keysymName) const;

    // Takes the key (with any modifiers) away from everyone else, as another program would.
    void grabKey(int evdevCode);
    void ungrabKey(int evdevCode);
    // Takes the whole keyboard, as a screen locker or a game does; answers XGrabKeyboard's status
    // (0 GrabSuccess, 1 AlreadyGrabbed while another client's grab is active).
    int grabKeyboard();
    void ungrabKeyboard();

    // The window the window manager reports as active (_NET_ACTIVE_WINDOW), 0 when none.
    unsigned long activeWindow() const;

private:
    bool send(int evdevCode, bool down);

    Display* m_display;
};
