/*
 * Flushes after each write, so a test reading through a pipe sees every event at once, violations
 * included.
 */
#include "Report.h"

#include <cstdio>

void Report::line(const QString& text)
{
    std::fprintf(stdout, "%s\n", text.toUtf8().constData());
    std::fflush(stdout);
}

void Report::violation(const QString& text)
{
    ++m_violations;
    line(QStringLiteral("VIOLATION ") + text);
    std::fprintf(stderr, "asr-substitute: protocol violation: %s\n", text.toUtf8().constData());
    std::fflush(stderr);
}
