#pragma once

#include <QString>

// The two log channels. write() appends a timestamped line to the diagnostic file; system() sends
// one of the few "Voxmere pipeline:"/"Voxmere hotkey…" lines to the system log. Both may be called
// from any thread and never fail towards the caller.
class DiagnosticLog {
public:
    virtual ~DiagnosticLog() = default;
    virtual void write(const QString& message) = 0;
    virtual void system(const QString& message) = 0;
};
