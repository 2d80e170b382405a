#include "Script.h"

QStringList knownActions()
{
    return {QStringLiteral("silent"),
            QStringLiteral("fail:REASON"),
            QStringLiteral("fail-invalid"),
            QStringLiteral("error:CODE:MESSAGE"),
            QStringLiteral("error-plain:CODE:MESSAGE"),
            QStringLiteral("wrong-id"),
            QStringLiteral("no-id"),
            QStringLiteral("text"),
            QStringLiteral("drop"),
            QStringLiteral("close"),
            QStringLiteral("short"),
            QStringLiteral("garbage"),
            QStringLiteral("early-final"),
            QStringLiteral("oversized"),
            QStringLiteral("gzip-bomb"),
            QStringLiteral("truncated-gzip"),
            QStringLiteral("bad-crc"),
            QStringLiteral("broken-json"),
            QStringLiteral("controls"),
            QStringLiteral("fail-huge"),
            QStringLiteral("error-huge"),
            QStringLiteral("repeat-started"),
            QStringLiteral("close-long"),
            QStringLiteral("text-flood"),
            QStringLiteral("late-connection-started")};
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

QString actionHelp()
{
    return QStringLiteral(
        "  silent                 answer nothing (prints STALLING)\n"
        "  fail:REASON            ConnectionFailed (51) with REASON\n"
        "  fail-invalid           ConnectionFailed whose reason is not UTF-8\n"
        "  fail-huge              ConnectionFailed with a 400000-character reason with a line break inside\n"
        "  error:CODE:MESSAGE     error frame, message gzip-compressed\n"
        "  error-plain:CODE:MESSAGE  error frame, message uncompressed\n"
        "  error-huge             error frame 45000000 with a 400000-character message with a line break inside\n"
        "  wrong-id               the expected event with another session id\n"
        "  no-id                  the expected event without session id or payload\n"
        "  text                   a text frame, then the normal answer\n"
        "  text-flood             ten text frames, then the normal answer\n"
        "  drop                   abort the TCP connection\n"
        "  close                  close the WebSocket with 1000\n"
        "  close-long             close with 1000 and a 123-byte reason holding a line break, ESC and U+202E\n"
        "  short                  a three-byte binary message\n"
        "  garbage                a payload marked gzip that is not\n"
        "  early-final            the normal answer followed at once by the final result\n"
        "  oversized              one binary message of 1 MiB + 1 byte\n"
        "  gzip-bomb              the expected event whose gzip payload inflates to 8 MiB\n"
        "  truncated-gzip         the expected event with its gzip member cut short\n"
        "  bad-crc                the expected event with a gzip member failing its CRC\n"
        "  broken-json            the expected event with a payload that starts like JSON and does not parse\n"
        "  controls               the expected event whose transcript holds NUL, BEL, ESC, U+202E and CR LF\n"
        "  repeat-started         (finish) SessionStarted again every 100 ms, never the result\n"
        "  late-connection-started  ConnectionStarted again, then the normal answer\n");
}
