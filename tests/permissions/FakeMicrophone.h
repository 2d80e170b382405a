#pragma once

#include "app/MicrophonePermission.h"

#include <thread>

// A microphone service that answers at once, on the calling thread or on a thread of its own.
class FakeMicrophone final : public MicrophonePermission {
public:
    bool authorized = false;
    bool answer = false;
    bool answerFromOtherThread = false;
    int requests = 0;

    bool isAuthorized() const override { return authorized; }
    void requestAccess(std::function<void(bool granted)> completion) override
    {
        ++requests;
        if (answerFromOtherThread) {
            std::thread([completion, granted = answer] { completion(granted); }).join();
        } else {
            completion(answer);
        }
    }
};
