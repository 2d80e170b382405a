#pragma once

#include "app/InputMethodPath.h"

#include <QDBusConnection>
#include <chrono>

// Talks to our fcitx5 add-on over the session bus. Every call has a short deadline so a stuck
// fcitx5 cannot hold the dictation up; a missing fcitx5 is known from the bus at once.
class InputMethodInserter final : public InputMethodPath {
public:
    static inline const QString serviceName = QStringLiteral("org.fcitx.Fcitx5");
    static inline const QString objectPath = QStringLiteral("/local/tarvek/Voxmere/InputMethod");
    static inline const QString interfaceName = QStringLiteral("local.tarvek.Voxmere.InputMethod1");
    static constexpr std::chrono::milliseconds defaultTimeout{300};

    explicit InputMethodInserter(QDBusConnection bus = QDBusConnection::sessionBus(),
                                 std::chrono::milliseconds timeout = defaultTimeout, QString service = serviceName);

    Availability availability() override;
    std::optional<QString> focusedContext() override;
    QString recentContext() override;
    QString focusedProgram() override;
    CommitResult commit(const QString& text, const QString& expectedContext) override;
    void setPreedit(const QString& text, const QString& expectedContext) override;

private:
    bool serviceRunning() const;
    QString stringCall(const QString& method, qsizetype limit);

    QDBusConnection m_bus;
    int m_timeoutMs;
    QString m_service;
};
