#include "audio/PulseMicrophonePermission.h"

#include <QTimer>

PulseMicrophonePermission::PulseMicrophonePermission(CaptureEndpoint endpoint)
    : m_endpoint(std::move(endpoint))
{
}

bool PulseMicrophonePermission::isAuthorized() const
{
    PulseCapture probe(m_endpoint);
    if (!probe.open()) {
        return false;
    }
    const bool opened = !probe.start([](const float*, std::size_t) {});
    probe.stop();
    return opened;
}

void PulseMicrophonePermission::requestAccess(std::function<void(bool granted)> completion)
{
    QTimer::singleShot(0, &m_context, [this, completion = std::move(completion)] {
        if (completion) {
            completion(isAuthorized());
        }
    });
}
