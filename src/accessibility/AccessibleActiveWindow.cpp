#include "accessibility/AccessibleActiveWindow.h"

#include "app/DiagnosticLog.h"

#include <QMutexLocker>
#include <QTimer>
#include <memory>

AccessibleActiveWindow::AccessibleActiveWindow(DiagnosticLog& log, AtspiFocusTracker::Deadlines deadlines,
                                               QObject* parent)
    : QObject(parent)
    , m_log(log)
    , m_deadlines(deadlines)
{
    m_thread.setObjectName(QStringLiteral("accessibility"));
    m_tracker = new AtspiFocusTracker(
        deadlines,
        [this](const WindowIdentity& front) {
            QMutexLocker lock(&m_mutex);
            const bool changed = front.id != m_front.id || front.ours != m_front.ours;
            m_front = front;
            if (changed) {
                // What the tracker believed when, for reading a paste that went wrong.
                QMetaObject::invokeMethod(
                    this,
                    [this, line = QStringLiteral("accessibility front window ") + front.describe() +
                                  (front.ours ? QStringLiteral(" ours") : QString())] { note(line); },
                    Qt::QueuedConnection);
            }
        },
        [this](const QString& line) {
            // The log belongs to the GUI thread.
            QMetaObject::invokeMethod(
                this, [this, line] { note(line); }, Qt::QueuedConnection);
        });
    m_tracker->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_tracker, &QObject::deleteLater);
    m_thread.start();
    QMetaObject::invokeMethod(m_tracker, &AtspiFocusTracker::start, Qt::QueuedConnection);
}

AccessibleActiveWindow::~AccessibleActiveWindow()
{
    m_thread.quit();
    m_thread.wait();
}

WindowIdentity AccessibleActiveWindow::activeWindow() const
{
    QMutexLocker lock(&m_mutex);
    return m_front;
}

void AccessibleActiveWindow::confirmActiveWindow(Confirmed answer) const
{
    // Answered once: by the tracker, or by the deadline with what was learnt last.
    auto pending = std::make_shared<Confirmed>(std::move(answer));
    auto* self = const_cast<AccessibleActiveWindow*>(this);
    const auto answerOnce = [pending](const WindowIdentity& front) {
        if (const Confirmed once = std::exchange(*pending, {})) {
            once(front);
        }
    };
    QTimer::singleShot(confirmDeadline(), self, [self, pending, answerOnce] {
        if (!*pending) {
            return; // the tracker answered in time
        }
        const WindowIdentity front = self->activeWindow();
        self->note(QStringLiteral("accessibility: no answer about the front window in time; taking ") +
                   front.describe());
        answerOnce(front);
    });
    AtspiFocusTracker* tracker = m_tracker;
    QMetaObject::invokeMethod(
        tracker,
        [tracker, self, answerOnce] {
            const WindowIdentity front = tracker->confirmFront();
            QMetaObject::invokeMethod(
                self, [answerOnce, front] { answerOnce(front); }, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

void AccessibleActiveWindow::note(const QString& line)
{
    m_log.write(line);
}
