#pragma once

#include "app/DiagnosticLog.h"

#include <QMutex>
#include <QMutexLocker>
#include <QStringList>

// Keeps every line in memory; the client writes from its own thread.
class RecordingDiagnosticLog : public DiagnosticLog {
public:
    void write(const QString& message) override
    {
        QMutexLocker lock(&m_mutex);
        m_written.append(message);
    }
    void system(const QString& message) override
    {
        QMutexLocker lock(&m_mutex);
        m_system.append(message);
    }
    QStringList written() const
    {
        QMutexLocker lock(&m_mutex);
        return m_written;
    }
    QStringList systemLines() const
    {
        QMutexLocker lock(&m_mutex);
        return m_system;
    }

private:
    mutable QMutex m_mutex;
    QStringList m_written;
    QStringList m_system;
};
