#pragma once

#include "app/MicrophonePermission.h"
#include "audio/PulseCapture.h"

#include <QObject>

// Linux asks nobody for the microphone: capture is authorised when the sound server has a default
// input and a record stream on it opens. requestAccess() checks again and answers on the GUI
// thread in a later turn of the event loop.
class PulseMicrophonePermission final : public MicrophonePermission {
public:
    explicit PulseMicrophonePermission(CaptureEndpoint endpoint = {});

    bool isAuthorized() const override;
    void requestAccess(std::function<void(bool granted)> completion) override;

private:
    CaptureEndpoint m_endpoint;
    // Answers are queued on this object, so none arrives after the permission is gone.
    QObject m_context;
};
