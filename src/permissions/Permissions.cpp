#include "permissions/Permissions.h"

#include "app/MicrophonePermission.h"
#include "app/PermissionsProbe.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

namespace Permissions {

void requestMicrophone(MicrophonePermission& microphone, std::function<void(bool granted)> completion)
{
    microphone.requestAccess([completion = std::move(completion)](bool granted) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [completion, granted] {
                if (completion) {
                    completion(granted);
                }
            },
            Qt::QueuedConnection);
    });
}

bool requestAccessibility(const PermissionsProbe& probe)
{
    return probe.accessibilityTrusted();
}

bool requestInputMonitoring(const PermissionsProbe& probe)
{
    return probe.inputMonitoringAllowed();
}

QString defaultHelpDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/voxmere/help");
}

QUrl helpPageUrl(HelpPage page, const QString& directory)
{
    const QString name = page == HelpPage::InputMonitoring ? QStringLiteral("input-monitoring.html")
                                                           : QStringLiteral("accessibility.html");
    QFile builtIn(QStringLiteral(":/voxmere/help/") + name);
    if (!builtIn.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QByteArray content = builtIn.readAll();
    const QString path = QDir(directory).filePath(name);

    QFile existing(path);
    if (existing.open(QIODevice::ReadOnly) && existing.readAll() == content) {
        return QUrl::fromLocalFile(path);
    }
    existing.close();
    if (!QDir().mkpath(directory)) {
        return {};
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.commit()) {
        return {};
    }
    return QUrl::fromLocalFile(path);
}

} // namespace Permissions
