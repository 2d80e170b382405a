#pragma once

#include "app/MicrophonePermission.h"
#include "audio/PulseCapture.h"

#include <QObject>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <pulse/def.h>

struct pa_context;
struct pa_server_info;
struct pa_source_info;
struct pa_time_event;
struct pa_threaded_mainloop;

// Linux asks nobody for the microphone: capture is authorised when the sound server has a default
// input with a usable format. The answer is kept current by one connection to the sound server
// that watches its server and source events, so isAuthorized() is a memory read: it runs on every
// hotkey press. When the server goes away the answer is false and the connection is tried again
// every reconnect interval. requestAccess() answers on the GUI thread in a later turn of the event
// loop.
class PulseMicrophonePermission final : public MicrophonePermission {
public:
    static constexpr std::chrono::milliseconds defaultReconnectInterval{2000};

    // Waits up to the endpoint's timeout for the first answer; false until it arrives.
    explicit PulseMicrophonePermission(CaptureEndpoint endpoint = {},
                                       std::chrono::milliseconds reconnectInterval = defaultReconnectInterval);
    ~PulseMicrophonePermission() override;
    PulseMicrophonePermission(const PulseMicrophonePermission&) = delete;
    PulseMicrophonePermission& operator=(const PulseMicrophonePermission&) = delete;

    bool isAuthorized() const override;
    void requestAccess(std::function<void(bool granted)> completion) override;

    // Called on the GUI thread after the answer changed.
    void setChangeHandler(std::function<void()> handler);

private:
    static void onContextState(pa_context* context, void* self);
    static void onEvent(pa_context* context, pa_subscription_event_type_t event, uint32_t index, void* self);
    static void onServerInfo(pa_context* context, const pa_server_info* info, void* self);
    static void onSourceInfo(pa_context* context, const pa_source_info* info, int eol, void* self);

    // These run on the sound-server thread with its lock held.
    void connectContext();
    void dropContext();
    void scheduleReconnect();
    void lookUp();
    void lookUpSource(const char* name);
    void answer(bool authorized);

    CaptureEndpoint m_endpoint;
    std::chrono::milliseconds m_reconnectInterval;
    pa_threaded_mainloop* m_mainloop = nullptr;
    pa_context* m_context = nullptr;
    pa_time_event* m_reconnect = nullptr;
    // A lookup's source entries are counted until its end arrives.
    bool m_sourceSeen = false;

    std::atomic<bool> m_authorized{false};
    std::mutex m_firstAnswerLock;
    std::condition_variable m_firstAnswer;
    bool m_answered = false;
    bool m_gaveUpWaiting = false;

    std::function<void()> m_onChange;
    // Answers and change notices are queued on this object, so none arrives after the permission
    // is gone.
    QObject m_notices;
};
