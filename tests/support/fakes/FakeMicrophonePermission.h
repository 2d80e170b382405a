#pragma once

#include "app/MicrophonePermission.h"

#include <functional>
#include <utility>

// A microphone permission whose answer the test sets; a request waits until the test answers it.
class FakeMicrophonePermission final : public MicrophonePermission {
public:
    bool authorized = true;
    int requestCount = 0;
    std::function<void(bool)> pending;

    bool isAuthorized() const override { return authorized; }
    void requestAccess(std::function<void(bool)> completion) override
    {
        ++requestCount;
        pending = std::move(completion);
    }
    void answer(bool granted)
    {
        authorized = granted;
        if (auto done = std::exchange(pending, nullptr)) {
            done(granted);
        }
    }
};
