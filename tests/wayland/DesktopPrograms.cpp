#include "wayland/DesktopPrograms.h"

#include "accessibility/AccessibleActiveWindow.h"
#include "support/TestEnvironment.h"
#include "support/fakes/RecordingDiagnosticLog.h"
#include "wayland/WaylandDesktop.h"

#include <QFile>
#include <QTest>
#include <optional>

namespace DesktopPrograms {

namespace {

QString unescaped(const QString& text)
{
    QString result;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('\\') && i + 1 < text.size()) {
            ++i;
            result.append(text.at(i) == QLatin1Char('n') ? QChar(QLatin1Char('\n')) : text.at(i));
        } else {
            result.append(text.at(i));
        }
    }
    return result;
}

bool waitForFocus(LineProcess& target, int boundMs)
{
    return !target.waitForLine([](const QString& line) { return line == QLatin1String("FOCUS"); }, boundMs).isEmpty();
}

} // namespace

bool startQtTarget(LineProcess& target, const QString& appId, bool multiline, int boundMs)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    QStringList arguments{QStringLiteral("--app-id"), appId};
    if (multiline) {
        arguments << QStringLiteral("--multiline");
    }
    return target.start(QStringLiteral(VOXMERE_WAYLAND_PASTE_TARGET), arguments, environment) &&
           waitForFocus(target, boundMs);
}

bool startGtkTarget(LineProcess& target, const QString& name, int boundMs)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("GDK_BACKEND"), QStringLiteral("wayland"));
    return target.start(QStringLiteral("/usr/bin/python3"),
                        {TestEnvironment::sourceDir() + QStringLiteral("/tests/wayland/gtk4-paste-target.py"),
                         QStringLiteral("--name"), name},
                        environment) &&
           waitForFocus(target, boundMs);
}

QString fieldText(LineProcess& target)
{
    const QStringList texts = target.linesStartingWith(QStringLiteral("TEXT:"));
    return texts.isEmpty() ? QString() : unescaped(texts.last().mid(5));
}

bool lostFocus(LineProcess& target)
{
    return target.lines().contains(QStringLiteral("FOCUS-OUT"));
}

bool hasFocus(LineProcess& target)
{
    const QStringList lines = target.lines();
    for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
        if (*line == QLatin1String("FOCUS") || *line == QLatin1String("FOCUS-OUT")) {
            return *line == QLatin1String("FOCUS");
        }
    }
    return false;
}

} // namespace DesktopPrograms

NativeTerminal::NativeTerminal() = default;

NativeTerminal::~NativeTerminal()
{
    if (m_dir.isValid()) {
        QFile stop(m_dir.filePath(QStringLiteral("received.stop")));
        stop.open(QIODevice::WriteOnly);
    }
    if (m_process.state() != QProcess::NotRunning && !m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(2000);
    }
}

QString NativeTerminal::programName()
{
    switch (WaylandDesktop::desktop()) {
    case WaylandDesktop::Desktop::Kde:
        return QStringLiteral("konsole");
    case WaylandDesktop::Desktop::Gnome:
        return QStringLiteral("gnome-terminal-server");
    case WaylandDesktop::Desktop::Sway:
        break;
    }
    return QStringLiteral("foot");
}

bool NativeTerminal::start(int boundMs)
{
    if (!m_dir.isValid()) {
        return false;
    }
    // Following the front window from before the terminal comes, where the compositor does not
    // tell (a terminal reports its focus only when it changes).
    RecordingDiagnosticLog log;
    std::optional<AccessibleActiveWindow> front;
    if (WaylandDesktop::desktop() != WaylandDesktop::Desktop::Sway) {
        front.emplace(log);
    }
    const QStringList recorder{QStringLiteral("/usr/bin/python3"),
                               TestEnvironment::sourceDir() + QStringLiteral("/tests/wayland/terminal-recorder.py"),
                               m_dir.filePath(QStringLiteral("received"))};
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    m_process.setProcessEnvironment(environment);
    switch (WaylandDesktop::desktop()) {
    case WaylandDesktop::Desktop::Sway:
        m_process.start(QStringLiteral("foot"), recorder);
        break;
    case WaylandDesktop::Desktop::Kde:
        m_process.start(QStringLiteral("konsole"),
                        QStringList{QStringLiteral("--separate"), QStringLiteral("-e")} + recorder);
        break;
    case WaylandDesktop::Desktop::Gnome:
        // The window belongs to gnome-terminal-server; --wait keeps this client until it closes.
        m_process.start(QStringLiteral("gnome-terminal"),
                        QStringList{QStringLiteral("--wait"), QStringLiteral("--")} + recorder);
        break;
    }
    if (!m_process.waitForStarted(boundMs) ||
        !QTest::qWaitFor([this] { return QFile::exists(m_dir.filePath(QStringLiteral("received.ready"))); }, boundMs)) {
        return false;
    }
    // Running, and in front: as sway's tree says, or as the accessibility bus says.
    if (!front) {
        return QTest::qWaitFor([] { return WaylandDesktop::focusedWindow() == programName(); }, boundMs);
    }
    return QTest::qWaitFor(
        [&front] {
            const WindowIdentity window = front->activeWindow();
            return window.windowClass == programName() && window.focusInTerminal;
        },
        boundMs);
}

QByteArray NativeTerminal::received() const
{
    QFile file(m_dir.filePath(QStringLiteral("received")));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString NativeTerminal::standardError()
{
    return QString::fromUtf8(m_process.readAllStandardError());
}
