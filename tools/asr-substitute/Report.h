#pragma once

#include <QString>

// The substitute's running account on stdout, one line per event, so a test can follow the
// exchange. Violations of the protocol also go to stderr and make the exit status non-zero.
class Report {
public:
    void line(const QString& text);
    void violation(const QString& text);
    int violations() const { return m_violations; }

private:
    int m_violations = 0;
};
