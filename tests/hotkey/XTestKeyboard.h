#pragma once

typedef struct _XDisplay Display;

// Types on the X server as a separate client would: its own connection, XTest fake key events,
// each one sent and handled by the server before the call returns. Key codes are evdev codes.
class XTestKeyboard {
public:
    XTestKeyboard();
    ~XTestKeyboard();
    XTestKeyboard(const XTestKeyboard&) = delete;
    XTestKeyboard& operator=(const XTestKeyboard&) = delete;

    bool isOpen() const { return m_display != nullptr; }

    void press(int evdevCode) { send(evdevCode, true); }
    void release(int evdevCode) { send(evdevCode, false); }
    void tap(int evdevCode)
    {
        press(evdevCode);
        release(evdevCode);
    }

    // Takes the key (with any modifiers) away from everyone else, as another program would.
    void grabKey(int evdevCode);
    void ungrabKey(int evdevCode);

private:
    void send(int evdevCode, bool down);

    Display* m_display;
};
