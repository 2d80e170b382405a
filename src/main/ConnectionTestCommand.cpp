#include "main/ConnectionTestCommand.h"

#include "app/FileDiagnosticLog.h"
#include "asr/ConnectionCheck.h"
#include "asr/DoubaoASRClient.h"
#include "config/AppConfig.h"
#include "config/KeychainStore.h"
#include "config/RememberedDialects.h"
#include "config/RememberedResources.h"
#include "config/SettingsFile.h"
#include "main/CommandLine.h"

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>

namespace ConnectionTestCommand {

int run()
{
    const std::unique_ptr<QSettings> settings = SettingsFile::open(SettingsFile::defaultPath());
    KeychainStore keychain;
    AppConfig config(*settings, keychain);
    if (!config.isConfigured()) {
        std::fprintf(stderr, "%s\n", CommandLine::refusalText("not-configured").toUtf8().constData());
        return 2;
    }
    FileDiagnosticLog log;
    RememberedDialects dialects(*settings);
    RememberedResources resources(*settings);
    DoubaoASRClient client(log);
    client.setDialectMemory(&dialects);
    client.setResourceMemory(&resources);
    ConnectionCheck check(client);

    std::optional<std::pair<bool, QString>> answer;
    QObject::connect(&check, &ConnectionCheck::finished, &check, [&answer](bool ok, const QString& message) {
        answer = {ok, message};
        QCoreApplication::quit();
    });
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &check, [&answer] {
        answer = {false, QStringLiteral("连接失败：测试连接没有在规定时间内得到回答。")};
        QCoreApplication::quit();
    });
    deadline.start(bound);
    log.write(QStringLiteral("connection test from the command line"));
    check.run(config.recognitionSettings({}));
    if (!answer) {
        QCoreApplication::exec();
    }
    const auto& [ok, message] = *answer;
    std::fprintf(ok ? stdout : stderr, "%s\n", message.toUtf8().constData());
    return ok ? 0 : 2;
}

} // namespace ConnectionTestCommand
