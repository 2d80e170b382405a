#include "control/ControlCommands.h"

#include "control/ControlHotkeySource.h"

#include <QMetaObject>

ControlCommands::ControlCommands(ControlHotkeySource& source, Actions actions, QObject* parent)
    : QObject(parent)
    , m_source(source)
    , m_actions(std::move(actions))
{
}

ControlCommands::Result ControlCommands::run(ControlCommand command)
{
    switch (command) {
    case ControlCommand::Activate:
        if (!m_actions.activate) {
            return Result::Unavailable;
        }
        m_actions.activate();
        return Result::Done;
    case ControlCommand::Toggle:
        m_source.toggle();
        return Result::Done;
    case ControlCommand::Press:
        m_source.press();
        return Result::Done;
    case ControlCommand::Release:
        m_source.release();
        return Result::Done;
    case ControlCommand::Cancel:
        m_source.cancel();
        return Result::Done;
    case ControlCommand::Status:
        return Result::Done;
    case ControlCommand::PasteLast:
        if (!m_actions.pasteLast) {
            return Result::Unavailable;
        }
        m_actions.pasteLast();
        return Result::Done;
    }
    return Result::Unavailable;
}

QByteArray ControlCommands::answer(ControlCommand command)
{
    if (run(command) == Result::Unavailable) {
        return ControlProtocol::errorAnswer(QByteArrayLiteral("unavailable"));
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
