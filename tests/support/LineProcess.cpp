/*
 * Runs a helper program and collects its standard output as whole lines, with standard error kept
 * apart. Output is taken in both when the event loop delivers it and when a caller asks, so
 * lines() is up to date either way. Lines are kept for the object's lifetime, and a wait therefore
 * also finds those printed before it began.
 */
#include "support/LineProcess.h"

#include <QTest>
#include <csignal>
#include <sys/prctl.h>

namespace {

constexpr int startBoundMs = 10000;
// Used twice when stopping, once after the polite request and once after the kill, so stop() can
// block for up to 10 seconds.
constexpr int stopBoundMs = 5000;

} // namespace

LineProcess::LineProcess()
{
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    // A test killed on its time limit takes its helpers along: none may linger holding port 443,
    // the hotkey grab or the clipboard.
    m_process.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
    QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] { readLines(); });
    QObject::connect(&m_process, &QProcess::readyReadStandardError,
                     [this] { m_errors += m_process.readAllStandardError(); });
}

LineProcess::~LineProcess()
{
    stop();
}

bool LineProcess::start(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment)
{
    m_process.setProcessEnvironment(environment);
    m_process.start(program, arguments);
    return m_process.waitForStarted(startBoundMs);
}

void LineProcess::readLines()
{
    m_partial += m_process.readAllStandardOutput();
    qsizetype newline;
    // Output arrives in arbitrary pieces: from "ab\ncd" the line "ab" is taken and "cd" waits for
    // its newline. Decoding only whole lines also keeps a UTF-8 character from being split.
    while ((newline = m_partial.indexOf('\n')) >= 0) {
        m_lines.append(QString::fromUtf8(m_partial.left(newline)));
        m_partial.remove(0, newline + 1);
    }
}

QStringList LineProcess::lines()
{
    readLines();
    return m_lines;
}

QStringList LineProcess::linesStartingWith(const QString& prefix)
{
    QStringList matching;
    for (const QString& line : lines()) {
        if (line.startsWith(prefix)) {
            matching.append(line);
        }
    }
    return matching;
}

QString LineProcess::waitForLine(const std::function<bool(const QString&)>& match, int boundMs)
{
    QString found;
    const auto look = [&] {
        for (const QString& line : lines()) {
            if (match(line)) {
                found = line;
                return true;
            }
        }
        return false;
    };
    // Gives up early once the program has ended, since no more lines can come.
    static_cast<void>(QTest::qWaitFor([&] { return look() || !isRunning(); }, boundMs));
    // The program may have printed the line just before it ended.
    look();
    return found;
}

QString LineProcess::waitForLineStartingWith(const QString& prefix, int boundMs)
{
    return waitForLine([&prefix](const QString& line) { return line.startsWith(prefix); }, boundMs);
}

QString LineProcess::standardError()
{
    m_errors += m_process.readAllStandardError();
    return QString::fromUtf8(m_errors);
}

// Nothing is returned after a timeout, which leaves the program running, or after a crash.
std::optional<int> LineProcess::closeInputAndWait(int boundMs)
{
    m_process.closeWriteChannel();
    if (m_process.state() != QProcess::NotRunning && !m_process.waitForFinished(boundMs)) {
        return std::nullopt;
    }
    readLines();
    if (m_process.exitStatus() != QProcess::NormalExit) {
        return std::nullopt;
    }
    return m_process.exitCode();
}

// An exit code comes back only if the program handles the request and exits by itself; one that is
// killed gives nothing.
std::optional<int> LineProcess::terminate(int boundMs)
{
    if (m_process.state() == QProcess::NotRunning) {
        return std::nullopt;
    }
    m_process.terminate();
    if (!m_process.waitForFinished(boundMs)) {
        m_process.kill();
        m_process.waitForFinished(stopBoundMs);
        return std::nullopt;
    }
    m_errors += m_process.readAllStandardError();
    if (m_process.exitStatus() != QProcess::NormalExit) {
        return std::nullopt;
    }
    return m_process.exitCode();
}

// Can be called again or without a start. The last output is still read, so lines() works
// afterwards.
void LineProcess::stop()
{
    if (m_process.state() == QProcess::NotRunning) {
        return;
    }
    m_process.terminate();
    if (!m_process.waitForFinished(stopBoundMs)) {
        m_process.kill();
        m_process.waitForFinished(stopBoundMs);
    }
    readLines();
}
