/*
 * Collects log messages in two separate lists, ordinary and system, behind one mutex. The getters
 * return a copy taken under the lock, so a list a test already holds stays the same while other
 * threads go on writing.
 */
#pragma once

#include "app/DiagnosticLog.h"

#include <QMutex>
#include <QMutexLocker>
#include <QStringList>

// Keeps every line it is given, from any thread, so tests can compare exact messages.
class RecordingDiagnosticLog final : public DiagnosticLog {
public:
    void write(const QString& message) override
    {
        QMutexLocker locker(&m_mutex);
        m_lines.append(message);
    }
    void system(const QString& message) override
    {
        QMutexLocker locker(&m_mutex);
        m_systemLines.append(message);
    }
    QStringList lines() const
    {
        QMutexLocker locker(&m_mutex);
        return m_lines;
    }
    QStringList systemLines() const
    {
        QMutexLocker locker(&m_mutex);
        return m_systemLines;
    }
    void clear()
    {
        QMutexLocker locker(&m_mutex);
        m_lines.clear();
        m_systemLines.clear();
    }

private:
    // Mutable because the const getters have to lock it too.
    mutable QMutex m_mutex;
    QStringList m_lines;
    QStringList m_systemLines;
};
