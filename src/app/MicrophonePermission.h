#pragma once

#include <functional>

// Whether audio capture is possible, and the request for it.
class MicrophonePermission {
public:
    virtual ~MicrophonePermission() = default;
    // Answers without prompting.
    virtual bool isAuthorized() const = 0;
    // The answer arrives later on the GUI thread.
    virtual void requestAccess(std::function<void(bool granted)> completion) = 0;
};
