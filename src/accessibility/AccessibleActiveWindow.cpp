#include "accessibility/AccessibleActiveWindow.h"

#include "app/DiagnosticLog.h"

#include <QMutexLocker>

AccessibleActiveWindow::AccessibleActiveWindow(DiagnosticLog& log, AtspiFocusTracker::Deadlines deadlines,
                                               QObject* parent)
    : QObject(parent)
    , m_log(log)
{
    m_thread.setObjectName(QStringLiteral("accessibility"));
    m_tracker = new AtspiFocusTracker(
        deadlines,
        [this](const WindowIdentity& front) {
            QMutexLocker lock(&m_mutex);
            m_front = front;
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

void AccessibleActiveWindow::note(const QString& line)
{
    m_log.write(line);
}
