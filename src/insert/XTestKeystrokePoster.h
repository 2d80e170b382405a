#pragma once

#include "insert/KeystrokePoster.h"

// Paste keystrokes through the XTest extension on a fresh connection per paste, so the keycodes
// come from the keymap in force at that moment.
class XTestKeystrokePoster final : public KeystrokePoster {
public:
    bool canPost() const override;
    bool postPaste(bool withShift) override;
};
