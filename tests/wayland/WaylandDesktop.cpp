#include "wayland/WaylandDesktop.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTest>

namespace {

// Runs a tool to its end with the event loop turning, so this process can serve the clipboard
// the tool reads meanwhile.
std::optional<QByteArray> run(const QString& program, const QStringList& arguments, const QByteArray& input = {})
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted(5000)) {
        return std::nullopt;
    }
    if (!input.isEmpty()) {
        process.write(input);
    }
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

} // namespace

namespace WaylandDesktop {

bool isAvailable()
{
    return qEnvironmentVariable("VOXMERE_HEADLESS_WAYLAND") == QLatin1String("1");
}

std::optional<QByteArray> readClipboard(const QString& mimeType)
{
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
    if (!focused || focused->value(QStringLiteral("type")).toString() != QLatin1String("con")) {
        return {};
    }
    const QJsonValue appId = focused->value(QStringLiteral("app_id"));
    if (appId.isString()) {
        return appId.toString();
    }
    return QStringLiteral("x11:") +
           focused->value(QStringLiteral("window_properties")).toObject().value(QStringLiteral("class")).toString();
}

} // namespace WaylandDesktop
