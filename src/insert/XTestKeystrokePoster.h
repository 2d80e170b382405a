#pragma once

#include "insert/KeystrokePoster.h"

#include <QByteArray>

// Paste keystrokes through the XTest extension on a fresh connection per paste, so the keycodes
// come from the keymap in force at that moment. Modifiers the user still holds (the hotkey's Alt)
// are let go around the paste, so the window sees Ctrl+V and not Ctrl+Alt+V.
class XTestKeystrokePoster final : public KeystrokePoster {
public:
    // An empty display name means $DISPLAY.
    explicit XTestKeystrokePoster(QByteArray displayName = {})
        : m_displayName(std::move(displayName))
    {
    }

    bool canPost() const override;
    bool postPaste(bool withShift) override;

private:
    QByteArray m_displayName;
};
