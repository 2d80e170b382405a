/*
 * Writes the JSON documents of the requests and finds the recognised text in the documents that
 * come back. Both requests rest on sessionDocument: sessionPayload sends it bare,
 * connectionPayload nests it under req_params. For results, readTranscript turns away broken JSON
 * and hands the rest to extractTranscript, which looks under "result". Each call works from its
 * arguments alone.
 */
#include "asr/RecognitionPayloads.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace RecognitionPayloads {

namespace {

QJsonObject sessionDocument(const std::optional<RecognitionSettings>& settings)
{
    const QJsonObject user{
        {QStringLiteral("uid"), QStringLiteral("voxmere-macos")},
        {QStringLiteral("platform"), QStringLiteral("macOS")},
        {QStringLiteral("app_version"), QStringLiteral("1.0")},
    };

    // Describes the samples the session will carry, so captured audio has to match: 16000 samples
    // * 2 bytes * 1 channel = 32000 bytes a second.
    QJsonObject audio{
        {QStringLiteral("format"), QStringLiteral("pcm")},
        {QStringLiteral("codec"), QStringLiteral("raw")},
        {QStringLiteral("rate"), 16000},
        {QStringLiteral("bits"), 16},
        {QStringLiteral("channel"), 1},
    };
    // Only the non-streaming model takes a language; the async endpoint detects it itself.
    if (settings && settings->endpoint.contains(QLatin1String("bigmodel_nostream")) &&
        settings->language != QLatin1String("auto") && !settings->language.isEmpty()) {
        audio.insert(QStringLiteral("language"), settings->language);
    }

    QJsonObject request{
        {QStringLiteral("model_name"), QStringLiteral("bigmodel")},
        {QStringLiteral("enable_nonstream"), true},
        {QStringLiteral("show_utterances"), true},
        {QStringLiteral("result_type"), QStringLiteral("full")},
        {QStringLiteral("enable_itn"), true},
        {QStringLiteral("enable_punc"), true},
        {QStringLiteral("enable_ddc"), true},
    };
    // An empty list leaves out "corpus" altogether.
    if (settings && !settings->hotwords.isEmpty()) {
        QJsonArray words;
        for (const QString& word : settings->hotwords) {
            words.append(QJsonObject{{QStringLiteral("word"), word}});
        }
        // The service wants the hot-word document as a string inside the session document.
        const QByteArray context =
            QJsonDocument(QJsonObject{{QStringLiteral("hotwords"), words}}).toJson(QJsonDocument::Compact);
        // Serialising the outer document escapes the inner quotes: the hot word Qt travels as
        // "context":"{\"hotwords\":[{\"word\":\"Qt\"}]}".
        request.insert(QStringLiteral("corpus"), QJsonObject{{QStringLiteral("context"), QString::fromUtf8(context)}});
    }

    return QJsonObject{
        {QStringLiteral("user"), user},
        {QStringLiteral("audio"), audio},
        {QStringLiteral("request"), request},
    };
}

// Joins the string "text" members of an array made only of objects; nothing when it is not one.
std::optional<QString> joinedTexts(const QJsonValue& value)
{
    if (!value.isArray()) {
        return std::nullopt;
    }
    const QJsonArray array = value.toArray();
    // The whole array is checked before anything is joined, so a single non-object element yields
    // nothing instead of a partial text. [{"text":"a"},5] gives nothing, [{"text":"a"},{"x":1}]
    // gives "a", and an empty array gives an empty string.
    for (const QJsonValue& element : array) {
        if (!element.isObject()) {
            return std::nullopt;
        }
    }
    QString joined;
    for (const QJsonValue& element : array) {
        const QJsonValue text = element.toObject().value(QLatin1String("text"));
        if (text.isString()) {
            joined += text.toString();
        }
    }
    return joined;
}

} // namespace

QByteArray sessionPayload(const std::optional<RecognitionSettings>& settings)
{
    return QJsonDocument(sessionDocument(settings)).toJson(QJsonDocument::Compact);
}

QByteArray connectionPayload(const std::optional<RecognitionSettings>& settings)
{
    const QJsonObject document{
        {QStringLiteral("namespace"), QStringLiteral("BidirectionalASR")},
        {QStringLiteral("event"), 0},
        {QStringLiteral("req_params"), sessionDocument(settings)},
    };
    return QJsonDocument(document).toJson(QJsonDocument::Compact);
}

QString extractTranscript(const QString& text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return text.trimmed();
    }
    const QJsonValue result = document.object().value(QLatin1String("result"));
    if (result.isObject()) {
        const QJsonObject object = result.toObject();
        const QJsonValue direct = object.value(QLatin1String("text"));
        // A string "text" wins even when it is empty, and is returned untrimmed; utterances are
        // read only when it is missing or not a string.
        if (direct.isString()) {
            return direct.toString();
        }
        return joinedTexts(object.value(QLatin1String("utterances"))).value_or(QString());
    }
    // Here "result" may itself be the array: [{"text":"a"},{"text":"b"}] gives "ab". A missing or
    // unusable "result" gives an empty string, never the raw JSON.
    return joinedTexts(result).value_or(QString());
}

std::optional<QString> readTranscript(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.startsWith(QLatin1Char('{')) || trimmed.startsWith(QLatin1Char('['))) {
        QJsonParseError error;
        (void)QJsonDocument::fromJson(trimmed.toUtf8(), &error);
        // The parse serves only as a check, and extractTranscript parses again. A truncated
        // {"result": gives nothing, and so does plain text such as "[music] hi", because of its
        // first character.
        if (error.error != QJsonParseError::NoError) {
            return std::nullopt;
        }
    }
    return extractTranscript(text);
}

} // namespace RecognitionPayloads
