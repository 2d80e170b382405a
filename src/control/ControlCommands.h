#pragma once

#include "app/DictationState.h"
#include "control/ControlProtocol.h"

#include <QObject>
#include <QString>
#include <functional>

class ControlHotkeySource;

// Carries out the commands of both control channels (the instance socket and the session bus)
// and keeps the dictation state they report: one of "idle", "recording", "processing".
class ControlCommands : public QObject {
    Q_OBJECT
public:
    struct Actions {
        // Brings the main window to the front (a plain second start).
        std::function<void()> activate;
        // Pastes the newest dictation again and answers why not, as a short ASCII word for the
        // wire ("nothing-to-paste", "busy", …), or nothing when it did. When unset the command
        // answers that it cannot.
        std::function<QByteArray()> pasteLast;
        // Why a toggle or press cannot start a dictation now ("not-configured"), or nothing. The
        // refused command does not reach the hotkey. Unset: never refused.
        std::function<QByteArray()> startRefusal;
        // As pasteLast, answered once the paste has ended, for a channel that can wait for it.
        // Unset: pasteLast answers.
        std::function<void(std::function<void(const QByteArray&)>)> pasteLastWhenDone;
    };
    using Reply = std::function<void(const QByteArray&)>;

    // The source outlives this object.
    ControlCommands(ControlHotkeySource& source, Actions actions, QObject* parent = nullptr);

    // Carries the command out; answers nothing when done, else why not as a short ASCII word
    // ("unavailable" when this build has no way to do it).
    QByteArray run(ControlCommand command);
    // The answer line for the socket.
    QByteArray answer(ControlCommand command);
    // As run() and answer(), replying when the outcome is known: a paste again that waits for
    // another program is answered with how it ended, not with "under way".
    void runWhenDone(ControlCommand command, Reply reply);
    void answerWhenDone(ControlCommand command, Reply reply);

    QString state() const { return m_state; }
    static QString stateWord(DictationState state);
    void setState(DictationState state);

Q_SIGNALS:
    // Only when the word changes: a recording that latches stays "recording". Announced once the
    // current event is handled, so the moment of "idle" while a finished recording is stored on
    // its way to "processing" never reaches a watcher.
    void stateChanged(const QString& state);

private:
    void announce();
    QByteArray answerLine(ControlCommand command, const QByteArray& refusal) const;

    ControlHotkeySource& m_source;
    Actions m_actions;
    QString m_state = stateWord(DictationState::Idle);
    QString m_announced = m_state;
    bool m_announcing = false;
};
