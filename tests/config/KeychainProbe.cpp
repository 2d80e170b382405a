// A separate process for the key store checks that need their own session bus:
//   config_keychain_probe save SERVICE ACCOUNT   (the value comes on stdin, never as an argument)
//   config_keychain_probe read SERVICE ACCOUNT
//   config_keychain_probe save-settings SETTINGS_PATH   (the speech key comes on stdin)
// It prints "ok", "none", "value:<text>" or the error message.
#include "config/AppConfig.h"
#include "config/KeychainStore.h"
#include "config/SettingsFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    QTextStream out(stdout);
    QFile input;
    if (!input.open(stdin, QIODevice::ReadOnly)) {
        return 2;
    }
    if (args.size() == 4 && args[1] == QLatin1String("save")) {
        KeychainStore store(args[2]);
        const auto error = store.save(QString::fromUtf8(input.readAll()), args[3]);
        out << (error ? error->description() : QStringLiteral("ok"));
        return error ? 1 : 0;
    }
    if (args.size() == 4 && args[1] == QLatin1String("read")) {
        KeychainStore store(args[2]);
        const auto value = store.read(args[3]);
        out << (value ? QStringLiteral("value:") + *value : QStringLiteral("none"));
        return 0;
    }
    if (args.size() == 3 && args[1] == QLatin1String("save-settings")) {
        KeychainStore store;
        auto settings = SettingsFile::open(args[2]);
        AppConfig config(*settings, store);
        config.setApiKey(QString::fromUtf8(input.readAll()));
        const ErrorDescription error = config.save();
        out << error.value_or(QStringLiteral("ok"));
        return error ? 1 : 0;
    }
    return 2;
}
