#pragma once

#include <QByteArray>
#include <memory>

typedef struct _XDisplay Display;
class X11Display;

// One X connection kept for the life of its owner and used from the owner's thread only: opening
// a connection and loading the keymap cost milliseconds, which a paste should not pay each time.
// Every get() first reads what the server sent meanwhile, so keymap changes are taken in before
// keycodes are looked up. A server that cannot be reached is tried again on the next get().
class X11LastingDisplay {
public:
    // An empty name means $DISPLAY.
    explicit X11LastingDisplay(QByteArray name = {});
    ~X11LastingDisplay();

    X11LastingDisplay(const X11LastingDisplay&) = delete;
    X11LastingDisplay& operator=(const X11LastingDisplay&) = delete;

    // The connection, current with the server's keymap; nullptr when the server cannot be reached.
    Display* get();
    // How many connections were opened so far.
    int connectionsOpened() const { return m_opened; }

private:
    QByteArray m_name;
    std::unique_ptr<X11Display> m_display;
    int m_opened = 0;
};
