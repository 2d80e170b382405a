#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>

// A stand-in for xdg-desktop-portal on a private session bus: just enough of GlobalShortcuts,
// RemoteDesktop, Request and Session to test clients against, with misbehaviour on demand. Every
// event is one line on stdout; anything a client does against the documented interfaces is a
// "VIOLATION …" line.
class PortalSubstitute final : public QDBusVirtualObject {
    Q_OBJECT

public:
    // How one kind of request is answered: the Response code (0 granted, 1 cancelled by the user,
    // 2 other), no Response at all, no method reply at all, or results of the wrong types.
    enum class Answer { Grant, Deny, Other, Silent, NoReply, Garbage };
    static bool parseAnswer(const QString& text, Answer& answer);

    struct Behaviour {
        Answer create = Answer::Grant;
        Answer bind = Answer::Grant;
        Answer select = Answer::Grant;
        Answer start = Answer::Grant;
        // The trigger the "desktop" says it bound; empty echoes the preferred trigger.
        QString triggerDescription;
        // Start grants no keyboard.
        bool withoutKeyboard = false;
        // Like a desktop whose portal predates GlobalShortcuts: its calls are unknown methods.
        bool withoutGlobalShortcuts = false;
        // Start hands back no restore token.
        bool withoutRestoreToken = false;
        // NotifyKeyboardKeysym calls are answered only on the control call AnswerKey, one each.
        bool holdKeyAnswers = false;
    };

    PortalSubstitute(QDBusConnection bus, Behaviour behaviour);

    QString introspect(const QString& path) const override;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

private:
    struct Session {
        QString owner;
        QString interface;
        bool devicesSelected = false;
        bool started = false;
        bool keyboard = false;
    };

    void createSession(const QDBusMessage& message, const QString& interface);
    void bindShortcuts(const QDBusMessage& message);
    void selectDevices(const QDBusMessage& message);
    void startSession(const QDBusMessage& message);
    void notifyKeysym(const QDBusMessage& message);
    void control(const QDBusMessage& message);
    void closeObject(const QDBusMessage& message);

    // The request path for the caller's handle_token; "" (and a VIOLATION) when the token is bad.
    QString requestFor(const QDBusMessage& message, const QVariantMap& options);
    // Replies with the request handle, then (unless told not to) sends its Response.
    void answer(const QDBusMessage& message, const QString& request, Answer how, const QVariantMap& results,
                const QVariantMap& garbage);
    Session* sessionFor(const QDBusMessage& message, const QVariant& handle, const QString& interface);
    void emitClosed(const QString& sessionPath);
    static void report(const QString& line);

    QDBusConnection m_bus;
    Behaviour m_behaviour;
    QMap<QString, Session> m_sessions;
    // Trigger of each shortcut id as last bound or changed, per session.
    QHash<QString, QMap<QString, QString>> m_triggers;
    int m_issuedTokens = 0;
    QList<QDBusMessage> m_heldKeyAnswers;
};
