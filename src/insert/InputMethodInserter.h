#pragma once

#include "app/InputMethodPath.h"

#include <QDBusConnection>
#include <QObject>
#include <chrono>
#include <functional>

class QDBusMessage;

// Talks to our fcitx5 add-on over the session bus. Every call is asynchronous with a short
// deadline of ours, so a stuck fcitx5 holds neither the dictation nor the GUI thread; a missing
// fcitx5 is known from the bus at once (nothing is started on its behalf).
class InputMethodInserter final : public QObject, public InputMethodPath {
    Q_OBJECT
public:
    static inline const QString serviceName = QStringLiteral("org.fcitx.Fcitx5");
    static inline const QString objectPath = QStringLiteral("/local/tarvek/Voxmere/InputMethod");
    static inline const QString interfaceName = QStringLiteral("local.tarvek.Voxmere.InputMethod1");
    static constexpr std::chrono::milliseconds defaultTimeout{300};

    explicit InputMethodInserter(QDBusConnection bus = QDBusConnection::sessionBus(),
                                 std::chrono::milliseconds timeout = defaultTimeout, QString service = serviceName,
                                 QObject* parent = nullptr);

    Availability availability() override;
    void focusedContext(ContextAnswer answer) override;
    void recentContext(TextAnswer answer) override;
    void focusedProgram(TextAnswer answer) override;
    void commit(const QString& text, const QString& expectedContext, CommitAnswer answer) override;
    void setPreedit(const QString& text, const QString& expectedContext) override;

private:
    // Sends the call and hands its reply (or the deadline's error) to answer on this thread.
    void ask(const QDBusMessage& call, std::function<void(const QDBusMessage& reply)> answer);
    void askString(const QString& method, qsizetype limit, TextAnswer answer);

    QDBusConnection m_bus;
    int m_timeoutMs;
    QString m_service;
};
