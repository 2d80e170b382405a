#pragma once

#include <QProcess>
#include <QStringList>

// Runs tools/asr-substitute for one test and follows its account of the exchange.
class SubstituteService {
public:
    explicit SubstituteService(const QStringList& arguments);
    ~SubstituteService();

    bool isListening() const { return m_port != 0; }
    QString endpoint(const QString& path = QStringLiteral("/api/v3/sauc/bigmodel_async")) const;

    // Waits (up to a generous test bound) until a line starting with prefix has been printed.
    bool waitForLine(const QString& prefix, int count = 1);
    QStringList lines();
    QStringList linesStartingWith(const QString& prefix);
    QStringList violations() { return linesStartingWith(QStringLiteral("VIOLATION")); }
    // Closes the substitute's stdin and returns its exit status (2 after a violation).
    int stop();

private:
    void readLines();

    QProcess m_process;
    QStringList m_lines;
    QByteArray m_partial;
    quint16 m_port = 0;
};
