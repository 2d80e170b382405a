#pragma once

#include "control/ControlProtocol.h"

#include <QLocalServer>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

class QLocalSocket;

// Keeps one Voxmere per user session: the first instance listens on a socket in the runtime
// folder; a later start asks it to show its main window and then exits, so two hotkey monitors
// never run at once. The same socket carries the control commands (`voxmere --toggle` …): one
// short request line, one short answer line, each with a deadline, and only from this user.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    enum class Role { Primary, Secondary, Failed };

    // socketPath defaults to $XDG_RUNTIME_DIR/voxmere.sock; an empty path means no private
    // folder could be had, and claim() fails.
    explicit SingleInstance(QString socketPath = defaultSocketPath(), QObject* parent = nullptr);

    // $XDG_RUNTIME_DIR/voxmere.sock; without that folder, voxmere.sock in privateFolder(temp).
    static QString defaultSocketPath();
    // A folder only this user can enter: <base>/voxmere-<uid>, created 0700, refused (empty)
    // when something else already stands there — another owner, a link, other permissions.
    static QString privateFolder(const QString& base);

    // Becomes the primary instance, or tells the running one to come to the front.
    Role claim();
    // How long claim() waits for another start that holds the instance lock.
    void setLockTimeout(int milliseconds) { m_lockTimeoutMs = milliseconds; }
    // Why claim() failed, for the user.
    QString failureMessage() const { return m_failure; }

    // Answers every command but activation; until one is set they are answered "error starting".
    using CommandHandler = std::function<QByteArray(ControlCommand)>;
    void setCommandHandler(CommandHandler handler) { m_handler = std::move(handler); }
    // The same for a handler that answers when the outcome is known, within the request deadline;
    // it takes the place of the plain handler.
    using AnswerLine = std::function<void(const QByteArray&)>;
    using DeferredHandler = std::function<void(ControlCommand, AnswerLine)>;
    void setDeferredCommandHandler(DeferredHandler handler) { m_deferredHandler = std::move(handler); }
    // How long a connected peer has to send its line and take the answer before it is dropped.
    void setRequestDeadline(int milliseconds) { m_requestDeadlineMs = milliseconds; }

    // Sends one command to the running instance at socketPath and waits for its answer.
    struct Reply {
        enum class Kind {
            NotRunning, // nobody listens there
            Answered,   // see answer
            NoAnswer,   // connected, but no valid answer in time, or the listener is not this user's
        };
        Kind kind = Kind::NotRunning;
        ControlProtocol::Answer answer;
    };
    static Reply send(const QString& socketPath, ControlCommand command, int timeoutMs = 3000);

    // Peers connected at once; more are turned away at the door.
    static constexpr int maxPeers = 16;

Q_SIGNALS:
    // Another start of the program asked the running one to show itself.
    void activationRequested();

private:
    bool notifyRunningInstance();
    void serve(QLocalSocket* peer);
    void answerLine(const QByteArray& line, const AnswerLine& reply);

    Role fail(const QString& why);

    QString m_socketPath;
    // Before the server: its connections may still count down while it is destroyed.
    int m_peers = 0;
    QLocalServer m_server;
    QString m_failure;
    int m_lockTimeoutMs = 5000;
    int m_requestDeadlineMs = 2000;
    CommandHandler m_handler;
    DeferredHandler m_deferredHandler;
};
