#include "audio/PulseMicrophonePermission.h"

#include <QTimer>
#include <pulse/subscribe.h>

PulseMicrophonePermission::PulseMicrophonePermission(SoundServerConnection& connection, QString source,
                                                     std::chrono::milliseconds timeout)
    : m_connection(connection)
    , m_source(source.toUtf8())
{
    {
        const SoundServerConnection::Lock lock(m_connection);
        m_connection.attach(*this);
    }
    std::unique_lock lock(m_firstAnswerLock);
    m_gaveUpWaiting = !m_firstAnswer.wait_for(lock, timeout, [this] { return m_answered; });
}

PulseMicrophonePermission::~PulseMicrophonePermission()
{
    const SoundServerConnection::Lock lock(m_connection);
    m_lookup.cancel();
    m_connection.detach(*this);
}

bool PulseMicrophonePermission::isAuthorized() const
{
    return m_authorized.load();
}

void PulseMicrophonePermission::requestAccess(std::function<void(bool granted)> completion)
{
    QTimer::singleShot(0, &m_notices, [this, completion = std::move(completion)] {
        if (completion) {
            completion(isAuthorized());
        }
    });
}

void PulseMicrophonePermission::setChangeHandler(std::function<void()> handler)
{
    m_onChange = std::move(handler);
}

pa_subscription_mask_t PulseMicrophonePermission::events() const
{
    return static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SERVER | PA_SUBSCRIPTION_MASK_SOURCE);
}

void PulseMicrophonePermission::connected(pa_context* context)
{
    lookUp(context);
}

void PulseMicrophonePermission::disconnected()
{
    m_lookup.cancel();
    answer(false);
}

void PulseMicrophonePermission::changed(pa_subscription_event_type_t, uint32_t)
{
    // A changed default, a new or removed source: the answer is looked up again, in place of a
    // lookup still on its way, so the last answer is the one for the latest state.
    lookUp(m_connection.context());
}

void PulseMicrophonePermission::lookUp(pa_context* context)
{
    // The same test capture applies before it opens a stream.
    if (!m_lookup.start(context, m_source, [this](const SoundSourceInfo& info) { answer(info.hasUsableFormat()); })) {
        answer(false);
    }
}

void PulseMicrophonePermission::answer(bool authorized)
{
    const bool before = m_authorized.exchange(authorized);
    bool first = false;
    bool announce = before != authorized;
    {
        const std::lock_guard lock(m_firstAnswerLock);
        first = !m_answered;
        m_answered = true;
        // The answer construction waited for is the starting state, not a change.
        announce = announce && (!first || m_gaveUpWaiting);
    }
    if (first) {
        m_firstAnswer.notify_all();
    }
    if (announce) {
        QMetaObject::invokeMethod(
            &m_notices,
            [this] {
                if (m_onChange) {
                    m_onChange();
                }
            },
            Qt::QueuedConnection);
    }
}
