/*
 * Collects diagnostic messages in two lists, one for each channel, so that a test can compare them
 * afterwards. Writers and readers share one mutex, and readers get a copy, so a list already
 * returned does not change with later writes. The prefix search looks at the ordinary channel
 * alone.
 */
#pragma once

#include "app/DiagnosticLog.h"

#include <QStringList>
#include <mutex>

// Keeps every line written to either channel, from any thread.
class RecordingDiagnosticLog final : public DiagnosticLog {
public:
    void write(const QString& message) override
    {
        std::lock_guard lock(m_mutex);
        m_lines.append(message);
    }
    void system(const QString& message) override
    {
        std::lock_guard lock(m_mutex);
        m_systemLines.append(message);
    }
    QStringList lines() const
    {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }
    QStringList systemLines() const
    {
        std::lock_guard lock(m_mutex);
        return m_systemLines;
    }
    QStringList linesStartingWith(const QString& prefix) const
    {
        QStringList found;
        // lines() takes and releases the lock itself. Holding m_mutex here as well would lock a
        // non-recursive mutex twice on one thread.
        for (const QString& line : lines()) {
            if (line.startsWith(prefix)) {
                found.append(line);
            }
        }
        return found;
    }
    void clear()
    {
        std::lock_guard lock(m_mutex);
        m_lines.clear();
        m_systemLines.clear();
    }

private:
    mutable std::mutex m_mutex;
    QStringList m_lines;
    QStringList m_systemLines;
};
