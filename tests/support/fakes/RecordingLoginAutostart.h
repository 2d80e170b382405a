#pragma once

#include "app/LoginAutostart.h"

#include <QList>

// A start at login held in memory: records every change asked for and can be told to fail or to
// change behind the program's back (an entry removed by hand).
class RecordingLoginAutostart final : public LoginAutostart {
public:
    bool enabled = false;
    // When set, setEnabled fails with this text and changes nothing.
    std::optional<QString> failure;
    QList<bool> requests;

    bool isEnabled() const override { return enabled; }
    std::optional<QString> setEnabled(bool value) override
    {
        requests << value;
        if (failure) {
            return failure;
        }
        enabled = value;
        return std::nullopt;
    }
};
