/*
 * Drives a live Wayland desktop from a test by launching command-line tools and reading back their
 * output, exit codes or log lines. Window focus, clipboard and key requests first ask which
 * compositor is running where that matters, then go to swaymsg and wtype on sway, or to D-Bus
 * calls and a keyboard command channel on KDE and GNOME. The tool calls share one runner that
 * keeps Qt's event loop turning, while typing is split into a start, a poll and a bounded wait. A
 * wait makes sense only after a start that returned true.
 */
#include "wayland/WaylandDesktop.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QTest>
#include <xkbcommon/xkbcommon.h>

namespace {

// Runs a tool to its end with the event loop turning, so this process can serve the clipboard
// the tool reads meanwhile.
std::optional<QByteArray> run(const QString& program, const QStringList& arguments, const QByteArray& input = {})
{
    // An engaged result may hold an empty array: the tool succeeded and printed nothing. Failure
    // to start, a timeout, a crash and a nonzero exit code all give nullopt.
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted(5000)) {
        return std::nullopt;
    }
    if (!input.isEmpty()) {
        process.write(input);
    }
    // Closes the tool's stdin once the pending input is written. A tool that reads stdin to its
    // end, such as wl-copy, would otherwise wait until the timeout.
    process.closeWriteChannel();
    if (!QTest::qWaitFor([&process] { return process.state() == QProcess::NotRunning; }, 10000)) {
        process.kill();
        process.waitForFinished(2000);
        return std::nullopt;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        return std::nullopt;
    }
    return process.readAllStandardOutput();
}

// Depth-first search that tests a node before its children. A missing "nodes" or "floating_nodes"
// reads as an empty array, which ends the recursion at the leaves and makes an empty object give
// nullopt.
std::optional<QJsonObject> findFocused(const QJsonObject& node)
{
    if (node.value(QStringLiteral("focused")).toBool()) {
        return node;
    }
    for (const QString& key : {QStringLiteral("nodes"), QStringLiteral("floating_nodes")}) {
        for (const QJsonValue& child : node.value(key).toArray()) {
            if (auto found = findFocused(child.toObject())) {
                return found;
            }
        }
    }
    return std::nullopt;
}

// A JavaScript string literal for GNOME Shell's Eval.
QString jsString(const QString& text)
{
    // QJsonDocument takes an array or object, not a bare string, so the text goes into a
    // one-element array whose brackets are then cut off: a"b becomes ["a\"b"] and then "a\"b". The
    // result carries its own quotes, so scripts must insert it unquoted.
    return QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
}

bool gnomeShellEval(const QString& script)
{
    const auto answer =
        run(QStringLiteral("gdbus"),
            {QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"),
             QStringLiteral("org.gnome.Shell"), QStringLiteral("--object-path"), QStringLiteral("/org/gnome/Shell"),
             QStringLiteral("--method"), QStringLiteral("org.gnome.Shell.Eval"), script});
    // Eval answers with a success flag and the script's value as JSON text. Both must be true, so
    // a script that runs but returns false prints (true, 'false') and counts as failure.
    return answer && answer->trimmed() == "(true, 'true')";
}

// Runs a KWin script once: KWin's scripting interface loads it from a file.
bool kwinScript(const QString& source)
{
    // KWin opens the script by path from its own process, so the bytes must be flushed before
    // loadScript, and the file object must outlive the calls because its destructor deletes the
    // file.
    QTemporaryFile file(QDir::tempPath() + QStringLiteral("/voxmere-kwin-XXXXXX.js"));
    if (!file.open() || file.write(source.toUtf8()) < 0 || !file.flush()) {
        return false;
    }
    // The random part of the file name makes the script name unique too; for
    // voxmere-kwin-AbC123.js it is voxmere-kwin-AbC123. unloadScript needs the same name again.
    const QString name = QFileInfo(file.fileName()).baseName();
    const auto loaded =
        run(QStringLiteral("gdbus"),
            {QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"),
             QStringLiteral("org.kde.KWin"), QStringLiteral("--object-path"), QStringLiteral("/Scripting"),
             QStringLiteral("--method"), QStringLiteral("org.kde.kwin.Scripting.loadScript"), file.fileName(), name});
    if (!loaded) {
        return false;
    }
    // start() runs every script loaded and not yet running.
    const auto started =
        run(QStringLiteral("gdbus"),
            {QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"),
             QStringLiteral("org.kde.KWin"), QStringLiteral("--object-path"), QStringLiteral("/Scripting"),
             QStringLiteral("--method"), QStringLiteral("org.kde.kwin.Scripting.start")});
    // Unloads even when start failed, so no script stays registered under this name. The outcome
    // of the unload does not affect the result.
    run(QStringLiteral("gdbus"),
        {QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"), QStringLiteral("org.kde.KWin"),
         QStringLiteral("--object-path"), QStringLiteral("/Scripting"), QStringLiteral("--method"),
         QStringLiteral("org.kde.kwin.Scripting.unloadScript"), name});
    // True means that KWin answered the calls; what the script itself did is not reported back.
    return started.has_value();
}

std::optional<uint> keysym(const QString& name)
{
    const xkb_keysym_t value = xkb_keysym_from_name(name.toLatin1().constData(), XKB_KEYSYM_NO_FLAGS);
    return value == XKB_KEY_NoSymbol ? std::nullopt : std::optional<uint>(value);
}

// Shared by all Keyboard objects of the process, so that no two commands get the same id; the
// process id in front separates test programs that use the same log.
int nextKeyboardCommand = 0;

} // namespace

namespace WaylandDesktop {

bool isAvailable()
{
    return qEnvironmentVariable("VOXMERE_HEADLESS_WAYLAND") == QLatin1String("1");
}

Desktop desktop()
{
    // Unset, unknown or differently cased values all fall through to Sway.
    const QString name = qEnvironmentVariable("VOXMERE_WAYLAND_DESKTOP");
    if (name == QLatin1String("kde")) {
        return Desktop::Kde;
    }
    if (name == QLatin1String("gnome")) {
        return Desktop::Gnome;
    }
    return Desktop::Sway;
}

QString desktopName()
{
    switch (desktop()) {
    case Desktop::Kde:
        return QStringLiteral("kde");
    case Desktop::Gnome:
        return QStringLiteral("gnome");
    case Desktop::Sway:
        break;
    }
    return QStringLiteral("sway");
}

std::optional<QByteArray> readClipboard(const QString& mimeType)
{
    // wl-paste would otherwise append a newline to text, and byte-for-byte comparisons would fail.
    return run(QStringLiteral("wl-paste"), {QStringLiteral("--no-newline"), QStringLiteral("--type"), mimeType});
}

bool copyFromOtherProgram(const QString& text)
{
    return run(QStringLiteral("wl-copy"), {}, text.toUtf8()).has_value();
}

QJsonObject tree()
{
    const auto output = run(QStringLiteral("swaymsg"), {QStringLiteral("-t"), QStringLiteral("get_tree")});
    return output ? QJsonDocument::fromJson(*output).object() : QJsonObject();
}

QString focusedWindow()
{
    const auto focused = findFocused(tree());
    // On an empty workspace the workspace node itself has the focus; its type is not "con", so the
    // answer is "".
    if (!focused || focused->value(QStringLiteral("type")).toString() != QLatin1String("con")) {
        return {};
    }
    // sway gives X clients a null app_id, so they are named by window class instead, as in
    // "x11:XTerm".
    const QJsonValue appId = focused->value(QStringLiteral("app_id"));
    if (appId.isString()) {
        return appId.toString();
    }
    return QStringLiteral("x11:") +
           focused->value(QStringLiteral("window_properties")).toObject().value(QStringLiteral("class")).toString();
}

Keyboard::~Keyboard()
{
    // Stops wtype if a wait timed out or was never made. On KDE and GNOME this process was never
    // started, and a command already sent is not recalled.
    if (m_wtype.state() != QProcess::NotRunning) {
        m_wtype.kill();
        m_wtype.waitForFinished(2000);
    }
}

bool Keyboard::start(const QStringList& steps)
{
    // Results of an earlier run must go first: wait() reports success by an empty m_error, and
    // m_done would make isTyping() answer false at once.
    m_done = false;
    m_error.clear();
    if (desktop() == Desktop::Sway) {
        // A new virtual keyboard loses keys typed before the compositor has taken its keymap.
        QStringList arguments{QStringLiteral("-s"), QStringLiteral("300")};
        // wtype holds Control, Shift and Alt as modifiers (-M/-m); as plain keys they would modify
        // nothing. Super stays a key: sway binds the key itself.
        static const QHash<QString, QString> modifiers{{QStringLiteral("Control_L"), QStringLiteral("ctrl")},
                                                       {QStringLiteral("Control_R"), QStringLiteral("ctrl")},
                                                       {QStringLiteral("Shift_L"), QStringLiteral("shift")},
                                                       {QStringLiteral("Shift_R"), QStringLiteral("shift")},
                                                       {QStringLiteral("Alt_L"), QStringLiteral("alt")},
                                                       {QStringLiteral("Alt_R"), QStringLiteral("alt")}};
        // "+Control_L", "+v", "-v", "-Control_L" becomes -M ctrl -P v -p v -m ctrl after the
        // initial sleep. The "sleep:" test comes first because the other branches would take such
        // a step for a key release.
        for (const QString& step : steps) {
            const bool press = step.startsWith(QLatin1Char('+'));
            if (step.startsWith(QLatin1String("sleep:"))) {
                arguments << QStringLiteral("-s") << step.mid(6);
            } else if (modifiers.contains(step.mid(1))) {
                arguments << (press ? QStringLiteral("-M") : QStringLiteral("-m")) << modifiers.value(step.mid(1));
            } else {
                arguments << (press ? QStringLiteral("-P") : QStringLiteral("-p")) << step.mid(1);
            }
        }
        m_wtype.start(QStringLiteral("wtype"), arguments);
        return m_wtype.waitForStarted(5000);
    }
    QStringList words;
    // The id opens the command line and comes back at the start of the log line that answers it.
    // Each start replaces it, so isTyping() follows the latest command only.
    m_id = QStringLiteral("k%1-%2").arg(QCoreApplication::applicationPid()).arg(++nextKeyboardCommand);
    words << m_id;
    for (const QString& step : steps) {
        if (step.startsWith(QLatin1String("sleep:"))) {
            words << step;
            continue;
        }
        // Keys travel as hexadecimal keysyms: "+v" becomes "+0x76". All steps are checked before
        // the channel is opened, so one bad name means that nothing is typed and no key stays
        // pressed.
        const std::optional<uint> value = keysym(step.mid(1));
        if (!value || !(step.startsWith(QLatin1Char('+')) || step.startsWith(QLatin1Char('-')))) {
            m_error = QStringLiteral("no such key step: ") + step;
            return false;
        }
        words << step.left(1) + QStringLiteral("0x") + QString::number(*value, 16);
    }
    QFile fifo(qEnvironmentVariable("VOXMERE_WAYLAND_KEYBOARD"));
    // Unbuffered, so the line leaves at once and a failed write shows here instead of at close.
    if (!fifo.open(QIODevice::WriteOnly | QIODevice::Unbuffered) ||
        fifo.write((words.join(QLatin1Char(' ')) + QLatin1Char('\n')).toUtf8()) < 0) {
        m_error = QStringLiteral("the desktop's keyboard is not there: ") + fifo.fileName();
        return false;
    }
    return true;
}

bool Keyboard::isTyping()
{
    if (desktop() == Desktop::Sway) {
        return m_wtype.state() != QProcess::NotRunning;
    }
    if (m_done || m_id.isEmpty()) {
        return false;
    }
    QFile log(qEnvironmentVariable("VOXMERE_WAYLAND_KEYBOARD_LOG"));
    // An unreadable log counts as still typing; the bound in wait() ends the polling.
    if (!log.open(QIODevice::ReadOnly)) {
        return true;
    }
    for (const QByteArray& line : log.readAll().split('\n')) {
        // The space after the id keeps k4242-1 from matching the answer to k4242-12.
        if (line.startsWith(m_id.toUtf8() + ' ')) {
            m_done = true;
            // Success is exactly the id and "ok"; any other answer is kept whole as the error
            // text.
            if (line != m_id.toUtf8() + " ok") {
                m_error = QString::fromUtf8(line);
            }
            return false;
        }
    }
    return true;
}

bool Keyboard::wait(int boundMs)
{
    // Turning the event loop is also what lets QProcess notice that wtype has ended. A timeout
    // does not stop the typing.
    if (!QTest::qWaitFor([this] { return !isTyping(); }, boundMs)) {
        m_error = QStringLiteral("still typing after %1 ms").arg(boundMs);
        return false;
    }
    // wtype reports failure through its exit code and stderr, whereas on the other desktops
    // isTyping() has already stored the error.
    if (desktop() == Desktop::Sway && (m_wtype.exitStatus() != QProcess::NormalExit || m_wtype.exitCode() != 0)) {
        m_error = QString::fromUtf8(m_wtype.readAllStandardError());
        return false;
    }
    return m_error.isEmpty();
}

bool typeKeys(const QStringList& steps, int boundMs)
{
    Keyboard keyboard;
    // wait() is skipped after a failed start, since the id may then belong to a command that was
    // never sent and would be polled for until boundMs. Leaving the function destroys the
    // keyboard, which kills a wtype still running.
    return keyboard.start(steps) && keyboard.wait(boundMs);
}

bool activateWindow(const QString& title)
{
    switch (desktop()) {
    case Desktop::Sway: {
        // sway matches titles as regular expressions, so the title is escaped and anchored to
        // match only as a whole: a.b becomes ^a\.b$.
        QString pattern = QRegularExpression::escape(title);
        return run(QStringLiteral("swaymsg"), {QStringLiteral("[title=\"^%1$\"] focus")
                                                   .arg(pattern.replace(QLatin1Char('"'), QLatin1String("\\\"")))})
            .has_value();
    }
    case Desktop::Gnome:
        // The function's return value is what gnomeShellEval() tests, so a missing window gives
        // false.
        return gnomeShellEval(QStringLiteral("(() => { const w = global.display.list_all_windows().find(w => "
                                             "w.get_title() === %1); if (!w) return false; "
                                             "w.activate(global.get_current_time()); return true; })()")
                                  .arg(jsString(title)));
    case Desktop::Kde:
        // The script has no way to report a missing window here, so true does not prove that the
        // focus moved; a caller that depends on it must check the window itself.
        return kwinScript(QStringLiteral("const w = workspace.clientList().find(c => c.caption === %1);\n"
                                         "if (w) { workspace.activeClient = w; }\n")
                              .arg(jsString(title)));
    }
    return false;
}

} // namespace WaylandDesktop
