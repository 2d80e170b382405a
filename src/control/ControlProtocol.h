#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// What another process may ask of the running Voxmere, over the instance socket or the session
// bus. The socket speaks one request line and gets one answer line:
//   request  "toggle\n" | "press\n" | "release\n" | "cancel\n" | "status\n" | "paste-last\n" | "activate\n"
//   answer   "ok\n", "ok <state>\n" for status, or "error <reason>\n"
// Both lines are short ASCII with a hard size limit, so a peer can never make either side buffer
// without bound.
enum class ControlCommand { Activate, Toggle, Press, Release, Cancel, Status, PasteLast };

namespace ControlProtocol {

// Longest request line, newline included.
inline constexpr qsizetype maxRequestBytes = 64;
// Longest answer line, newline included.
inline constexpr qsizetype maxAnswerBytes = 256;

// The word on the wire ("paste-last" …) and back. Unknown words are no command.
QByteArray word(ControlCommand command);
std::optional<ControlCommand> fromWord(const QByteArray& word);

// The command-line flag ("--paste-last" …) of each command a user can give; Activate has none.
std::optional<ControlCommand> fromFlag(const QString& flag);

QByteArray requestLine(ControlCommand command);

// A reply kept to printable ASCII and the size limit.
QByteArray okAnswer(const QByteArray& detail = {});
QByteArray errorAnswer(const QByteArray& reason);

struct Answer {
    bool ok = false;
    // The state word for status, the reason for an error.
    QByteArray detail;
};
// An answer line as received (newline optional); nothing when it is not one of ours.
std::optional<Answer> parseAnswer(const QByteArray& line);

} // namespace ControlProtocol
