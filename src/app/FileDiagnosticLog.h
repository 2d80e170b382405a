#pragma once

#include "app/DiagnosticLog.h"

#include <QString>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

// The diagnostic log of a running program: one serial writer thread ("Voxmere.DiagnosticLog")
// appends "<ISO 8601 UTC with ms>Z <message>\n" lines, opening and closing the file per line.
// The default path sits in a world-writable directory, so the file is opened without following
// links and a line is dropped unless the opened file is a regular file owned by this user.
class FileDiagnosticLog final : public DiagnosticLog {
public:
    // /tmp/voxmere-hotkey.log, or /tmp/voxmere-hotkey-<uid>.log when another user owns that one.
    static QString defaultPath();
    static QString pathIn(const QString& directory);
    // One message is one line: line breaks, tabs and other control or bidi characters are written
    // as visible escapes (\n, \u{1b}), so text from outside can never forge or hide a line.
    static QString escapeLine(const QString& message);

    explicit FileDiagnosticLog(QString path = defaultPath());
    ~FileDiagnosticLog() override;

    FileDiagnosticLog(const FileDiagnosticLog&) = delete;
    FileDiagnosticLog& operator=(const FileDiagnosticLog&) = delete;

    void write(const QString& message) override;
    void system(const QString& message) override;

    // Blocks until every line queued so far has been handled.
    void flush();

private:
    void run();
    void appendLine(const QString& message) const;

    const QString m_path;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_drained;
    std::deque<QString> m_queue;
    bool m_busy = false;
    bool m_stopping = false;
    std::thread m_thread;
};
