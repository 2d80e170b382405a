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
            QStringLiteral("early-final")};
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
