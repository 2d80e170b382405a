/*
 * Turns a script entry into a reply description, and a reply description into the bytes of a
 * response body. fromJson() picks the kind of body from the members it finds and stores the data
 * for it; an entry that names none keeps the default, which sends the transcript back. bodyBytes()
 * then reads only the fields that belong to the chosen kind. Status, content type, delay,
 * trickling, length and compression are only stored here and take effect when the reply is sent.
 */
#include "ScriptedReply.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

namespace {

// Takes a JSON value instead of a string so that the same frame can carry plain text or an array
// of parts as its content.
QByteArray completion(const QJsonValue& content)
{
    const QJsonObject message{{QStringLiteral("role"), QStringLiteral("assistant")},
                              {QStringLiteral("content"), content}};
    const QJsonObject choice{{QStringLiteral("index"), 0},
                             {QStringLiteral("message"), message},
                             {QStringLiteral("finish_reason"), QStringLiteral("stop")}};
    const QJsonObject root{{QStringLiteral("id"), QStringLiteral("polish-substitute")},
                           {QStringLiteral("object"), QStringLiteral("chat.completion")},
                           {QStringLiteral("choices"), QJsonArray{choice}}};
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

} // namespace

QByteArray ScriptedReply::bodyBytes(const QString& transcript) const
{
    switch (body) {
    case Body::echo:
        return completion(transcript);
    case Body::content:
        return completion(content);
    case Body::contentParts:
        return completion(parts);
    case Body::emptyChoices:
        return QByteArrayLiteral("{\"choices\":[]}");
    case Body::raw:
        return raw;
    case Body::none:
        return {};
    case Body::padded: {
        // The frame is built once with a one-character content to measure it. It is 145 bytes
        // long, 144 of them around the "@", so paddedBytes = 1000 gives 856 bytes of filler and a
        // body of exactly 1000. The filler is at least 1 byte, which makes 145 the smallest body.
        const QByteArray frame = completion(QStringLiteral("@"));
        const qint64 filler = std::max<qint64>(1, paddedBytes - (frame.size() - 1));
        QByteArray padded = frame;
        // The quotes are part of the search, so only the content string is replaced.
        return padded.replace("\"@\"", "\"" + QByteArray(filler, 'x') + "\"");
    }
    case Body::hostileText: {
        // The count is in UTF-16 units, before the conversion to UTF-8, so the body has more bytes
        // than hostileChars. The pattern is 10 units long: for 25 it is repeated 25 / 10 + 1 = 3
        // times and cut from 30 to 25.
        const QString pattern = hostileTextPattern();
        return pattern.repeated(hostileChars / pattern.size() + 1).left(hostileChars).toUtf8();
    }
    }
    return {};
}

// A member is accepted only when name and type both fit; anything else rejects the whole entry.
// QJsonObject hands out its keys in sorted order, not as written, so when several members choose a
// body the last in that order wins: "content" beats "body".
std::optional<ScriptedReply> ScriptedReply::fromJson(const QJsonValue& entry, QString* error)
{
    if (!entry.isObject()) {
        *error = QStringLiteral("a script entry must be a JSON object");
        return std::nullopt;
    }
    const QJsonObject object = entry.toObject();
    ScriptedReply reply;
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QString key = it.key();
        const QJsonValue value = it.value();
        if (key == QLatin1String("status") && value.isDouble()) {
            reply.status = value.toInt();
        } else if (key == QLatin1String("content") && value.isString()) {
            reply.body = Body::content;
            reply.content = value.toString();
        } else if (key == QLatin1String("contentParts") && value.isArray()) {
            reply.body = Body::contentParts;
            reply.parts = value.toArray();
        } else if (key == QLatin1String("emptyChoices") && value.isBool()) {
            // false leaves the body chosen so far as it is instead of going back to the default;
            // "noBody" does the same.
            reply.body = value.toBool() ? Body::emptyChoices : reply.body;
        } else if (key == QLatin1String("body") && value.isString()) {
            reply.body = Body::raw;
            reply.raw = value.toString().toUtf8();
        } else if (key == QLatin1String("bodyBase64") && value.isString()) {
            reply.body = Body::raw;
            // Base64 allows bytes that a JSON string cannot carry, such as invalid UTF-8.
            reply.raw = QByteArray::fromBase64(value.toString().toLatin1());
        } else if (key == QLatin1String("noBody") && value.isBool()) {
            reply.body = value.toBool() ? Body::none : reply.body;
        } else if (key == QLatin1String("contentType") && value.isString()) {
            reply.contentType = value.toString().toUtf8();
        } else if (key == QLatin1String("paddedBytes") && value.isDouble()) {
            reply.body = Body::padded;
            reply.paddedBytes = static_cast<qint64>(value.toDouble());
        } else if (key == QLatin1String("hostileChars") && value.isDouble()) {
            reply.body = Body::hostileText;
            reply.hostileChars = static_cast<qint64>(value.toDouble());
        } else if (key == QLatin1String("delayMs") && value.isDouble()) {
            reply.delayMs = value.toInt();
        } else if (key == QLatin1String("trickleMs") && value.isDouble()) {
            reply.trickleMs = value.toInt();
        } else if (key == QLatin1String("trickleBytes") && value.isDouble() && value.toInt() > 0) {
            // Must be above 0, because sending advances by this amount and would never reach the
            // end with 0. Such a value falls through to the error below.
            reply.trickleBytes = value.toInt();
        } else if (key == QLatin1String("noLength") && value.isBool()) {
            reply.noLength = value.toBool();
        } else if (key == QLatin1String("deflate") && value.isBool()) {
            reply.deflate = value.toBool();
        } else {
            *error = QStringLiteral("unknown or mistyped script member \"%1\"").arg(key);
            return std::nullopt;
        }
    }
    return reply;
}
