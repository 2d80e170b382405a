#include "app/StartWindowGate.h"

#include "app/DiagnosticLog.h"

#include <QPointer>

StartWindowGate::StartWindowGate(const ActiveWindowClass& front, Show show, DiagnosticLog& log, QObject* parent)
    : QObject(parent)
    , m_front(front)
    , m_show(std::move(show))
    , m_log(log)
{
    m_holdBack.setSingleShot(true);
    m_holdBack.setInterval(0);
    connect(&m_holdBack, &QTimer::timeout, this, &StartWindowGate::decide);
}

void StartWindowGate::noteStart()
{
    if (m_askedAtStart) {
        return;
    }
    m_askedAtStart = true;
    m_front.confirmActiveWindow([self = QPointer(this)](const WindowIdentity& front) {
        if (!self) {
            return;
        }
        self->m_atStart = front;
        // The showing was ready before the desktop answered about the start.
        if (const std::optional<WindowIdentity> now = std::exchange(self->m_waitingNow, std::nullopt)) {
            self->decideWith(*now);
        }
    });
}

void StartWindowGate::showOnce(std::optional<AppSection> page)
{
    switch (m_state) {
    case State::Idle:
        m_page = page;
        m_state = State::Waiting;
        m_holdBack.start();
        return;
    case State::Waiting:
    case State::Deciding:
        if (page) {
            m_page = page;
        }
        return;
    case State::Done:
        return;
    }
}

void StartWindowGate::decide()
{
    m_state = State::Deciding;
    m_front.confirmActiveWindow([self = QPointer(this)](const WindowIdentity& now) {
        if (!self) {
            return;
        }
        if (!self->m_atStart && self->m_askedAtStart) {
            self->m_waitingNow = now;
            return;
        }
        self->decideWith(now);
    });
}

void StartWindowGate::decideWith(const WindowIdentity& now)
{
    if (m_state != State::Deciding) {
        return;
    }
    m_state = State::Done;
    const WindowIdentity atStart = m_atStart.value_or(WindowIdentity{});
    // Only a window the desktop names, other than the one in front at the start, says the user
    // turned to something else; a desktop that says nothing leaves the window to be shown. X
    // hands a closed client's window ids to the next client, so a new window can carry the id of
    // one that was in front (and already gone, without a class) at the start: the class tells them
    // apart. One of our own windows in front is not the user turning away (it can be the one that
    // took over such an id).
    if (now.isKnown() && !now.ours && (now.id != atStart.id || now.windowClass != atStart.windowClass)) {
        m_log.write(QStringLiteral("main window held back: another window was activated since the start "
                                   "atStart=%1 now=%2")
                        .arg(atStart.describe(), now.describe()));
        Q_EMIT decided(false);
        return;
    }
    m_log.write(QStringLiteral("main window start showing atStart=%1 now=%2").arg(atStart.describe(), now.describe()));
    m_show(m_page);
    Q_EMIT decided(true);
}
