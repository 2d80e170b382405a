#pragma once

#include "support/LineProcess.h"

#include <QStringList>

// tools/portal-substitute on the session bus, for one test case.
class PortalSubstituteProcess {
public:
    // Starts it with `arguments` and waits until it owns the portal's name.
    bool start(const QStringList& arguments = {});
    // Ends it, giving the portal's name back.
    void stop() { m_process.stop(); }
    // One of its test hooks (Activate, ChangeTrigger, CloseSessions, …), waited for.
    bool control(const QString& method, const QString& argument = {});

    QStringList linesStartingWith(const QString& prefix) { return m_process.linesStartingWith(prefix); }
    QString waitForLine(const QString& prefix, int boundMs = 5000)
    {
        return m_process.waitForLineStartingWith(prefix, boundMs);
    }
    QStringList violations() { return m_process.linesStartingWith(QStringLiteral("VIOLATION")); }

private:
    LineProcess m_process;
};
