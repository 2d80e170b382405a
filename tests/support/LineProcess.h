#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <functional>
#include <optional>

// A helper program run by a test (a substitute service, a paste target, the program itself): its
// standard output is kept line by line so the test can wait for what it reports. Ended (and
// reaped) when the object goes, and killed with the test process if that dies first.
class LineProcess {
public:
    LineProcess();
    ~LineProcess();
    LineProcess(const LineProcess&) = delete;
    LineProcess& operator=(const LineProcess&) = delete;

    bool start(const QString& program, const QStringList& arguments,
               const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());
    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }
    qint64 processId() const { return m_process.processId(); }

    QStringList lines();
    QStringList linesStartingWith(const QString& prefix);
    // Waits, up to boundMs, for a line that satisfies `match`; returns it, or "" on time-out or exit.
    QString waitForLine(const std::function<bool(const QString&)>& match, int boundMs);
    QString waitForLineStartingWith(const QString& prefix, int boundMs);
    QString standardError();

    // Closes the program's standard input and waits up to boundMs for it to end; its exit code, or
    // nothing when it lingered or crashed.
    std::optional<int> closeInputAndWait(int boundMs);
    // Asks the program to end (SIGTERM), then kills it if it lingers.
    void stop();
    // Sends SIGTERM and waits up to boundMs for a normal exit; its exit code, or nothing when it
    // lingered (it is killed then) or crashed.
    std::optional<int> terminate(int boundMs);

private:
    void readLines();

    QProcess m_process;
    QStringList m_lines;
    QByteArray m_partial;
    QByteArray m_errors;
};
