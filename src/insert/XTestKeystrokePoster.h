#pragma once

#include "app/KeystrokePoster.h"
#include "x11/X11LastingDisplay.h"

#include <QByteArray>
#include <optional>

// Paste keystrokes through the XTest extension on one connection kept for the poster's life (used
// from the GUI thread only); the keycodes still come from the keymap in force at that moment,
// because the connection takes in keymap changes before every paste. Modifiers the user still holds (the hotkey's Alt)
// are let go around the paste, so the window sees Ctrl+V and not Ctrl+Alt+V.
class XTestKeystrokePoster final : public KeystrokePoster {
public:
    // An empty display name means $DISPLAY.
    explicit XTestKeystrokePoster(QByteArray displayName = {})
        : m_display(std::move(displayName))
    {
    }

    bool canPost() const override;
    bool postPaste(bool withShift) override;

    int connectionsOpened() const { return m_display.connectionsOpened(); }

private:
    // The connection with XTest, or nullptr. An extension does not come or go on a running server,
    // so it is asked about once per connection.
    Display* xtestConnection() const;

    mutable X11LastingDisplay m_display;
    mutable std::optional<bool> m_hasXTest;
    mutable int m_checkedConnection = 0;
};
