#pragma once

#include "app/MicrophonePermission.h"
#include "audio/SoundServerConnection.h"
#include "audio/SoundSourceLookup.h"

#include <QObject>
#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

// Linux asks nobody for the microphone: capture is authorised when the sound server has a default
// input (or the given source) with a usable format. The answer is kept current from the shared
// connection's server and source events, so isAuthorized() is a memory read: it runs on every
// hotkey press. While the server is away the answer is false. requestAccess() answers on the GUI
// thread in a later turn of the event loop.
class PulseMicrophonePermission final : public MicrophonePermission, private SoundServerConnection::Client {
public:
    static constexpr std::chrono::milliseconds defaultTimeout{3000};

    // Waits up to timeout for the first answer; false until it arrives. source: the source to ask
    // about, empty for the server's default.
    explicit PulseMicrophonePermission(SoundServerConnection& connection, QString source = {},
                                       std::chrono::milliseconds timeout = defaultTimeout);
    ~PulseMicrophonePermission() override;
    PulseMicrophonePermission(const PulseMicrophonePermission&) = delete;
    PulseMicrophonePermission& operator=(const PulseMicrophonePermission&) = delete;

    bool isAuthorized() const override;
    void requestAccess(std::function<void(bool granted)> completion) override;

    // Called on the GUI thread after the answer changed.
    void setChangeHandler(std::function<void()> handler);

private:
    // The connection's hooks, on the sound-server thread with its lock held.
    pa_subscription_mask_t events() const override;
    void connected(pa_context* context) override;
    void disconnected() override;
    void changed(pa_subscription_event_type_t event, uint32_t index) override;

    void lookUp(pa_context* context);
    void answer(bool authorized);

    SoundServerConnection& m_connection;
    const QByteArray m_source;
    SoundSourceLookup m_lookup;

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
