#include "control/ControlCommands.h"

#include "control/ControlHotkeySource.h"

#include <QMetaObject>
#include <QPointer>

ControlCommands::ControlCommands(ControlHotkeySource& source, Actions actions, QObject* parent)
    : QObject(parent)
    , m_source(source)
    , m_actions(std::move(actions))
{
}

QByteArray ControlCommands::run(ControlCommand command)
{
    const QByteArray unavailable = QByteArrayLiteral("unavailable");
    switch (command) {
    case ControlCommand::Activate:
        if (!m_actions.activate) {
            return unavailable;
        }
        m_actions.activate();
        return {};
    case ControlCommand::Toggle:
    case ControlCommand::Press:
        // A release, a cancel or the toggle that ends a held press is never refused: nothing can
        // have started while starting is refused.
        if (!m_source.held() && m_actions.startRefusal) {
            if (QByteArray refusal = m_actions.startRefusal(); !refusal.isEmpty()) {
                return refusal;
            }
        }
        if (command == ControlCommand::Toggle) {
            m_source.toggle();
        } else {
            m_source.press();
        }
        return {};
    case ControlCommand::Release:
        m_source.release();
        return {};
    case ControlCommand::Cancel:
        m_source.cancel();
        return {};
    case ControlCommand::Status:
        return {};
    case ControlCommand::PasteLast:
        if (!m_actions.pasteLast) {
            return unavailable;
        }
        return m_actions.pasteLast();
    }
    return unavailable;
}

QByteArray ControlCommands::answer(ControlCommand command)
{
    return answerLine(command, run(command));
}

void ControlCommands::runWhenDone(ControlCommand command, Reply reply)
{
    if (command == ControlCommand::PasteLast && m_actions.pasteLastWhenDone) {
        m_actions.pasteLastWhenDone(std::move(reply));
        return;
    }
    reply(run(command));
}

void ControlCommands::answerWhenDone(ControlCommand command, Reply reply)
{
    runWhenDone(command, [self = QPointer(this), command, reply = std::move(reply)](const QByteArray& refusal) {
        if (self) {
            reply(self->answerLine(command, refusal));
        }
    });
}

QByteArray ControlCommands::answerLine(ControlCommand command, const QByteArray& refusal) const
{
    if (!refusal.isEmpty()) {
        return ControlProtocol::errorAnswer(refusal);
    }
    return command == ControlCommand::Status ? ControlProtocol::okAnswer(m_state.toLatin1())
                                             : ControlProtocol::okAnswer();
}

QString ControlCommands::stateWord(DictationState state)
{
    switch (state) {
    case DictationState::Idle:
        break;
    case DictationState::Recording:
    case DictationState::LatchedRecording:
        return QStringLiteral("recording");
    case DictationState::Processing:
        return QStringLiteral("processing");
    }
    return QStringLiteral("idle");
}

void ControlCommands::setState(DictationState state)
{
    m_state = stateWord(state);
    if (m_announcing) {
        return;
    }
    m_announcing = true;
    QMetaObject::invokeMethod(this, &ControlCommands::announce, Qt::QueuedConnection);
}

void ControlCommands::announce()
{
    m_announcing = false;
    if (m_state == m_announced) {
        return;
    }
    m_announced = m_state;
    Q_EMIT stateChanged(m_state);
}
