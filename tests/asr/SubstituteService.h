#pragma once

#include "support/LineProcess.h"

#include <QStringList>

// Runs tools/asr-substitute for one test and follows its account of the exchange.
class SubstituteService {
public:
    explicit SubstituteService(const QStringList& arguments);

    bool isListening() const { return m_port != 0; }
    QString endpoint(const QString& path = QStringLiteral("/api/v3/sauc/bigmodel_async")) const;

    // Waits (up to a generous test bound) until a line starting with prefix has been printed.
    bool waitForLine(const QString& prefix, int count = 1);
    QStringList lines() { return m_process.lines(); }
    QStringList linesStartingWith(const QString& prefix) { return m_process.linesStartingWith(prefix); }
    QStringList violations() { return linesStartingWith(QStringLiteral("VIOLATION")); }
    // Closes the substitute's stdin and returns its exit status (2 after a violation).
    int stop();

private:
    LineProcess m_process;
    quint16 m_port = 0;
};
