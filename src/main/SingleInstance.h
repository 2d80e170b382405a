#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>

// Keeps one Voxmere per user session: the first instance listens on a socket in the runtime
// folder; a later start asks it to show its main window and then exits, so two hotkey monitors
// never run at once.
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

Q_SIGNALS:
    // Another start of the program asked the running one to show itself.
    void activationRequested();

private:
    bool notifyRunningInstance();

    Role fail(const QString& why);

    QString m_socketPath;
    QLocalServer m_server;
    QString m_failure;
    int m_lockTimeoutMs = 5000;
};
