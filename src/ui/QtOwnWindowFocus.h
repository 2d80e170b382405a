#pragma once

#include "app/OwnWindowFocus.h"

// Our windows' focus as Qt knows it: the window manager tells each of them when it becomes the
// active one, without going through the accessibility bus.
class QtOwnWindowFocus final : public OwnWindowFocus {
public:
    bool windowActive() const override;
    // The focused widget takes text (an editable field): what its input-method query says.
    bool textFieldFocused() const override;
};
