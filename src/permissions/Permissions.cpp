/*
 * Copies a help page from the program's Qt resources to a real folder, because a browser cannot
 * open a resource path, and returns its file URL.
 */
#include "permissions/Permissions.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

namespace Permissions {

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

    // Whole contents are compared, so a page left by another build or edited by hand is replaced.
    QFile existing(path);
    if (existing.open(QIODevice::ReadOnly) && existing.readAll() == content) {
        return QUrl::fromLocalFile(path);
    }
    existing.close();
    if (!QDir().mkpath(directory)) {
        return {};
    }
    // QSaveFile replaces the page only on commit: a failed or short write returns earlier and
    // leaves the old one in place.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.commit()) {
        return {};
    }
    return QUrl::fromLocalFile(path);
}

} // namespace Permissions
