#pragma once

// While enabled, the hotkey monitor reports Escape as a cancel.
class HotkeyCancelFlag {
public:
    virtual ~HotkeyCancelFlag() = default;
    virtual void setCancelEnabled(bool enabled) = 0;
};
