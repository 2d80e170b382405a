#pragma once

#include "app/DiagnosticLog.h"

#include <QMutex>
#include <QStringList>

// Keeps every line in memory, from any thread.
class RecordingDiagnosticLog final : public DiagnosticLog {
public:
    void write(const QString& message) override
    {
        QMutexLocker lock(&m_mutex);
        m_lines << message;
    }
    void system(const QString& message) override
    {
        QMutexLocker lock(&m_mutex);
        m_systemLines << message;
    }
    QStringList lines() const
    {
        QMutexLocker lock(&m_mutex);
        return m_lines;
    }
    QStringList systemLines() const
    {
        QMutexLocker lock(&m_mutex);
        return m_systemLines;
    }
    QStringList linesStartingWith(const QString& prefix) const
    {
        QStringList found;
        for (const QString& line : lines()) {
            if (line.startsWith(prefix)) {
                found.append(line);
            }
        }
        return found;
    }
    void clear()
    {
        QMutexLocker lock(&m_mutex);
        m_lines.clear();
        m_systemLines.clear();
    }

private:
    mutable QMutex m_mutex;
    QStringList m_lines;
    QStringList m_systemLines;
};
