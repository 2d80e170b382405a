#pragma once

#include <QString>
#include <optional>

// Whether the desktop session starts Voxmere at login. The state is whatever the session would
// do, read afresh on every call, so an entry the user removed by hand reads as off.
class LoginAutostart {
public:
    virtual ~LoginAutostart() = default;

    virtual bool isEnabled() const = 0;
    // Turns the start at login on or off; answers the Chinese description of what failed, or nothing.
    virtual std::optional<QString> setEnabled(bool enabled) = 0;
};
