#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonValue>
#include <QString>
#include <optional>

// One scripted answer of the substitute.
struct ScriptedReply {
    enum class Body {
        echo,         // a completion whose content is the transcript that was sent (the default)
        content,      // a completion whose content is `content`
        contentParts, // a completion whose content is the array `parts`
        emptyChoices, // {"choices":[]}
        raw,          // `raw` verbatim
        none,         // no body at all
    };

    int status = 200;
    Body body = Body::echo;
    QString content;
    QJsonArray parts;
    QByteArray raw;
    QByteArray contentType = "application/json";
    int delayMs = 0;

    // The response body for a request whose transcript was `transcript`.
    QByteArray bodyBytes(const QString& transcript) const;

    // Reads one reply from a script entry, e.g. {"status":401,"body":"…"}; nullopt with `error` set
    // when the entry is malformed.
    static std::optional<ScriptedReply> fromJson(const QJsonValue& entry, QString* error);
};
