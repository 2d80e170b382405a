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

    // socketPath defaults to $XDG_RUNTIME_DIR/voxmere.sock.
    explicit SingleInstance(QString socketPath = defaultSocketPath(), QObject* parent = nullptr);

    static QString defaultSocketPath();

    // Becomes the primary instance, or tells the running one to come to the front.
    Role claim();

Q_SIGNALS:
    // Another start of the program asked the running one to show itself.
    void activationRequested();

private:
    bool notifyRunningInstance();

    QString m_socketPath;
    QLocalServer m_server;
};
