#include "Script.h"

namespace {

struct ActionHelp {
    const char* action;
    const char* effect;
};

// Every action with what the substitute then does; "the expected event" is the one the phase
// normally answers with.
constexpr ActionHelp actionTable[] = {
    {"silent", "answer nothing (prints STALLING)"},
    {"fail:REASON", "ConnectionFailed (51) with REASON"},
    {"fail-invalid", "ConnectionFailed whose reason is not UTF-8"},
    {"fail-huge", "ConnectionFailed with a 400000-character reason with a line break inside"},
    {"error:CODE:MESSAGE", "error frame, message gzip-compressed"},
    {"error-plain:CODE:MESSAGE", "error frame, message uncompressed"},
    {"error-huge",
     "error frame 45009999 (a code without advice) with a 400000-character message with a line break inside"},
    {"wrong-id", "the expected event with another session id"},
    {"no-id", "the expected event without session id or payload"},
    {"text", "a text frame, then the normal answer"},
    {"text-flood", "ten text frames with line breaks, then the normal answer"},
    {"drop", "abort the TCP connection"},
    {"close", "close the WebSocket with 1000"},
    {"close-long", "close with 1000 and a 123-byte reason holding a line break, ESC and U+202E"},
    {"short", "a three-byte binary message"},
    {"garbage", "a payload marked gzip that is not"},
    {"early-final", "the normal answer followed at once by the final result"},
    {"oversized", "one binary message of 1 MiB + 1 byte"},
    {"gzip-bomb", "the expected event whose gzip payload inflates to 8 MiB"},
    {"truncated-gzip", "the expected event with its gzip member cut short"},
    {"bad-crc", "the expected event with a gzip member failing its CRC"},
    {"broken-json", "the expected event with a payload that starts like JSON and does not parse"},
    {"controls", "the expected event whose transcript holds NUL, BEL, ESC, U+202E and CR LF"},
    {"repeat-started", "SessionStarted again every 100 ms until the client goes, never the result"},
    {"late-connection-started", "ConnectionStarted again, then the normal answer"},
};

} // namespace

QStringList knownActions()
{
    QStringList actions;
    for (const ActionHelp& entry : actionTable) {
        actions.append(QString::fromLatin1(entry.action));
    }
    return actions;
}

QString actionHelp()
{
    QString help;
    for (const ActionHelp& entry : actionTable) {
        help += QStringLiteral("  %1  %2\n")
                    .arg(QString::fromLatin1(entry.action), -26)
                    .arg(QString::fromLatin1(entry.effect));
    }
    return help;
}

QString Script::addAction(const QString& phrase)
{
    const qsizetype equals = phrase.indexOf(QLatin1Char('='));
    if (equals < 0) {
        return QStringLiteral("expected PHASE=ACTION, got \"%1\"").arg(phrase);
    }
    static const QMap<QString, Phase> phases{{QStringLiteral("connect"), Phase::connect},
                                             {QStringLiteral("session"), Phase::session},
                                             {QStringLiteral("audio"), Phase::audio},
                                             {QStringLiteral("finish"), Phase::finish}};
    const QString phaseName = phrase.left(equals);
    const QString action = phrase.mid(equals + 1);
    if (!phases.contains(phaseName)) {
        return QStringLiteral("unknown phase \"%1\" (connect, session, audio, finish)").arg(phaseName);
    }
    const QString verb = action.section(QLatin1Char(':'), 0, 0);
    bool known = false;
    for (const QString& candidate : knownActions()) {
        known = known || candidate.section(QLatin1Char(':'), 0, 0) == verb;
    }
    if (!known) {
        return QStringLiteral("unknown action \"%1\"").arg(action);
    }
    if ((verb == QLatin1String("error") || verb == QLatin1String("error-plain")) &&
        action.count(QLatin1Char(':')) < 2) {
        return QStringLiteral("%1 needs CODE:MESSAGE").arg(verb);
    }
    actions.insert(phases.value(phaseName), action);
    return {};
}
