#include "control/ControlProtocol.h"

#include <array>
#include <utility>

namespace {

const std::array<std::pair<ControlCommand, const char*>, 7> words{{
    {ControlCommand::Activate, "activate"},
    {ControlCommand::Toggle, "toggle"},
    {ControlCommand::Press, "press"},
    {ControlCommand::Release, "release"},
    {ControlCommand::Cancel, "cancel"},
    {ControlCommand::Status, "status"},
    {ControlCommand::PasteLast, "paste-last"},
}};

// Printable ASCII only and bounded: an answer never carries line breaks or escape sequences.
QByteArray printable(const QByteArray& text, qsizetype limit)
{
    QByteArray out;
    for (const char c : text) {
        if (out.size() >= limit) {
            break;
        }
        out.append(c >= 0x20 && c < 0x7f ? c : '?');
    }
    return out;
}

} // namespace

namespace ControlProtocol {

QByteArray word(ControlCommand command)
{
    for (const auto& [known, text] : words) {
        if (known == command) {
            return QByteArray(text);
        }
    }
    return {};
}

std::optional<ControlCommand> fromWord(const QByteArray& word)
{
    for (const auto& [command, text] : words) {
        if (word == text) {
            return command;
        }
    }
    return std::nullopt;
}

std::optional<ControlCommand> fromFlag(const QString& flag)
{
    if (!flag.startsWith(QStringLiteral("--"))) {
        return std::nullopt;
    }
    const std::optional<ControlCommand> command = fromWord(flag.mid(2).toLatin1());
    // Activation is what a plain second start does; it is not a flag of its own.
    if (!command || *command == ControlCommand::Activate) {
        return std::nullopt;
    }
    return command;
}

QByteArray requestLine(ControlCommand command)
{
    return word(command) + '\n';
}

QByteArray okAnswer(const QByteArray& detail)
{
    if (detail.isEmpty()) {
        return QByteArrayLiteral("ok\n");
    }
    return QByteArrayLiteral("ok ") + printable(detail, maxAnswerBytes - 4) + '\n';
}

QByteArray errorAnswer(const QByteArray& reason)
{
    return QByteArrayLiteral("error ") + printable(reason, maxAnswerBytes - 7) + '\n';
}

std::optional<Answer> parseAnswer(const QByteArray& line)
{
    QByteArray text = line;
    if (text.endsWith('\n')) {
        text.chop(1);
    }
    if (text.size() >= maxAnswerBytes || text.contains('\n')) {
        return std::nullopt;
    }
    if (text == "ok") {
        return Answer{true, {}};
    }
    if (text.startsWith("ok ")) {
        return Answer{true, printable(text.mid(3), maxAnswerBytes)};
    }
    if (text.startsWith("error ")) {
        return Answer{false, printable(text.mid(6), maxAnswerBytes)};
    }
    return std::nullopt;
}

} // namespace ControlProtocol
