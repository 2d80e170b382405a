#pragma once

#include <QString>

typedef struct _XDisplay Display;

// Presses keys on the X server the way a separate input device would: XTest fake events on the
// key code the server's keymap gives a key symbol name ("Super_R", "Alt_R", "Escape").
class XTestKeys {
public:
    XTestKeys();
    ~XTestKeys();
    XTestKeys(const XTestKeys&) = delete;
    XTestKeys& operator=(const XTestKeys&) = delete;

    bool isOpen() const { return m_display != nullptr; }
    // False when the keymap has no key for the name.
    bool press(const QString& keysymName) { return send(keysymName, true); }
    bool release(const QString& keysymName) { return send(keysymName, false); }
    bool tap(const QString& keysymName) { return press(keysymName) && release(keysymName); }

    // The window the window manager reports as active (_NET_ACTIVE_WINDOW), 0 when none.
    unsigned long activeWindow() const;

private:
    bool send(const QString& keysymName, bool down);

    Display* m_display;
};
