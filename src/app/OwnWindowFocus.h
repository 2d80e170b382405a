#pragma once

// What this program's own windows know of the keyboard focus: whether one of them is the active
// window and whether the widget focused there takes typed text. Read on the GUI thread.
class OwnWindowFocus {
public:
    virtual ~OwnWindowFocus() = default;
    virtual bool windowActive() const = 0;
    // False whenever none of our windows is active.
    virtual bool textFieldFocused() const = 0;
};
