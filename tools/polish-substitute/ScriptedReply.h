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
        padded,       // a completion whose content is "x" filler, `paddedBytes` bytes in all
        hostileText,  // `hostileChars` characters of hostileTextPattern, cut where the count ends
    };

    // An error text as a hostile or broken service might send it: line breaks, a tab, a terminal
    // escape sequence and a right-to-left override between the words.
    static QString hostileTextPattern() { return QStringLiteral("错误\r\n\x1b[2J\t\u202e"); }

    int status = 200;
    Body body = Body::echo;
    QString content;
    QJsonArray parts;
    QByteArray raw;
    qint64 paddedBytes = 0;
    qint64 hostileChars = 0;
    QByteArray contentType = "application/json";
    int delayMs = 0;
    int trickleMs = 0; // above 0: the body goes out in pieces of trickleBytes, one every trickleMs
    int trickleBytes = 16;
    bool noLength = false; // no Content-Length: the body ends when the connection closes
    bool deflate = false;  // the body goes out compressed, with Content-Encoding: deflate

    // The response body for a request whose transcript was `transcript`.
    QByteArray bodyBytes(const QString& transcript) const;

    // Reads one reply from a script entry, e.g. {"status":401,"body":"…"}; nullopt with `error` set
    // when the entry is malformed.
    static std::optional<ScriptedReply> fromJson(const QJsonValue& entry, QString* error);
};
