#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace TestEnvironment {

bool hasHeadlessDesktop()
{
    return qEnvironmentVariable("VOXMERE_HEADLESS_DESKTOP") == QLatin1String("1");
}

QString sourceDir()
{
    return QStringLiteral(VOXMERE_SOURCE_DIR);
}

QString dataPath(const QString& relative)
{
    return sourceDir() + QStringLiteral("/tests/data/") + relative;
}

QString builtProgram(const QString& name)
{
    // Test executables live in <build>/tests/<subsystem>/; tools in <build>/tools/<tool>/.
    QDir dir(QCoreApplication::applicationDirPath());
    for (int up = 0; up < 4; ++up) {
        const QString candidate = dir.absoluteFilePath(QStringLiteral("tools/") + name + QLatin1Char('/') + name);
        if (QFileInfo(candidate).isExecutable()) {
            return candidate;
        }
        if (!dir.cdUp()) {
            break;
        }
    }
    return {};
}

} // namespace TestEnvironment
