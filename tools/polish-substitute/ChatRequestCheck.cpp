/*
 * Holds one HTTP request against the single shape the substitute accepts and takes the transcript
 * out of it. The headers come first, then the body as JSON, then its members, and last the two
 * messages, whose user part is split into a vocabulary line and a delimited transcript. The steps
 * append to one shared list instead of stopping at the first finding, so a request can be reported
 * with several violations at once. Only a body that is no JSON object, or a message count other
 * than two, ends the check early, and the transcript then stays empty. An empty list means the
 * request is accepted.
 */
#include "ChatRequestCheck.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

namespace {

// The line breaks belong to the delimiters, so they are required exactly and never become part of
// the transcript.
const QString delimiterOpen = QStringLiteral("\n\n<原始语音识别文本>\n");
const QString delimiterClose = QStringLiteral("\n</原始语音识别文本>");
const QString noVocabulary = QStringLiteral("没有额外常用词。");
const QString vocabularyIntro = QStringLiteral("用户常用词如下，遇到同音或近音词时优先参考，但不要凭空插入：");

// As sets, two key lists compare without regard to order, while a missing key and an extra one
// both make them unequal.
QSet<QString> keysOf(const QJsonObject& object)
{
    const QStringList keys = object.keys();
    return QSet<QString>(keys.begin(), keys.end());
}

// The comparisons are exact: a lower-case "post" or a query string after the path is a violation.
// One finding does not keep the others from being looked for.
void checkHeaders(const ChatRequest& request, QStringList& violations)
{
    if (request.method != "POST") {
        violations << QStringLiteral("method is %1, expected POST").arg(QString::fromLatin1(request.method));
    }
    if (request.target != "/api/v3/chat/completions") {
        violations
            << QStringLiteral("path is %1, expected /api/v3/chat/completions").arg(QString::fromLatin1(request.target));
    }
    // Comparing whole lists covers three cases at once: no header, a repeated one, and a value
    // with something added, such as "application/json; charset=utf-8".
    const QList<QByteArray> contentTypes = request.headerValues("content-type");
    if (contentTypes != QList<QByteArray>{"application/json"}) {
        violations << QStringLiteral("Content-Type must be exactly one \"application/json\"");
    }
    // "Bearer " is 7 bytes long, so a value of 7 or less has no key behind it. The size test
    // stands first because first() must not be called on an empty list.
    const QList<QByteArray> authorizations = request.headerValues("authorization");
    if (authorizations.size() != 1 || !authorizations.first().startsWith("Bearer ") ||
        authorizations.first().size() <= 7) {
        // The value itself is a credential and is never repeated here.
        violations << QStringLiteral("Authorization must be exactly one \"Bearer <key>\"");
    }
}

// Writes the message's text to `content`. After the early return `content` is untouched, and for a
// content that is no string it becomes empty. The caller's strings start out empty, so one broken
// message also draws the later complaint about an empty prompt or missing delimiters.
void checkMessage(const QJsonValue& value, const QString& role, QStringList& violations, QString* content)
{
    const QJsonObject message = value.toObject();
    if (!value.isObject() || keysOf(message) != QSet<QString>{QStringLiteral("role"), QStringLiteral("content")}) {
        violations << QStringLiteral("%1 message must have exactly \"role\" and \"content\"").arg(role);
        return;
    }
    if (message.value(QLatin1String("role")).toString() != role) {
        violations << QStringLiteral("message role must be \"%1\"").arg(role);
    }
    if (!message.value(QLatin1String("content")).isString()) {
        violations << QStringLiteral("%1 content must be a string").arg(role);
    }
    *content = message.value(QLatin1String("content")).toString();
}

// Returns the text between the first opening delimiter and the closing one at the very end, so a
// closing delimiter inside the transcript is kept as text. A bad vocabulary line is reported, but
// the transcript is still returned.
QString checkUserContent(const QString& content, QStringList& violations)
{
    const qsizetype open = content.indexOf(delimiterOpen);
    if (open < 0 || !content.endsWith(delimiterClose) ||
        open + delimiterOpen.size() > content.size() - delimiterClose.size()) {
        violations << QStringLiteral("user content must wrap the transcript in <原始语音识别文本> delimiters");
        return {};
    }
    // The line is either the fixed sentence for no vocabulary or the intro followed by at least
    // one word. Words are separated by U+3001, so 99 separators make 100 words and pass, and 100
    // separators make 101 and do not.
    const QString line = content.left(open);
    if (line != noVocabulary) {
        if (!line.startsWith(vocabularyIntro) || line.size() == vocabularyIntro.size()) {
            violations << QStringLiteral("user content must start with the vocabulary line");
        } else if (line.mid(vocabularyIntro.size()).split(QChar(0x3001)).size() > 100) {
            violations << QStringLiteral("vocabulary line carries more than 100 words");
        }
    }
    // The length is what remains after the vocabulary line and both delimiters. With the
    // 8-character fixed sentence, delimiters of 13 and 12 characters and a transcript of 5, the
    // content has 38 characters and this is mid(21, 5). The overlap test above keeps the length
    // from going negative when the two delimiters share a line break.
    return content.mid(open + delimiterOpen.size(),
                       content.size() - delimiterClose.size() - open - delimiterOpen.size());
}

} // namespace

// Keeps the order of arrival and returns repeated headers one by one, which is what lets
// checkHeaders() insist on exactly one.
QList<QByteArray> ChatRequest::headerValues(const QByteArray& name) const
{
    QList<QByteArray> values;
    for (const auto& [headerName, value] : headers) {
        if (headerName.compare(name, Qt::CaseInsensitive) == 0) {
            values << value;
        }
    }
    return values;
}

ChatRequestCheck ChatRequestCheck::check(const ChatRequest& request)
{
    ChatRequestCheck result;
    QStringList& violations = result.violations;
    checkHeaders(request, violations);

    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(request.body, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        violations << QStringLiteral("body is not a JSON object");
        return result;
    }
    // Key order is free, so compare lengths: any white space between tokens or a number written
    // as 4096.0 makes the body longer than its compact form.
    if (request.body.size() != document.toJson(QJsonDocument::Compact).size()) {
        violations << QStringLiteral("body is not compact JSON");
    }
    const QJsonObject root = document.object();
    const QSet<QString> expected{QStringLiteral("model"), QStringLiteral("thinking"), QStringLiteral("max_tokens"),
                                 QStringLiteral("messages")};
    if (keysOf(root) != expected) {
        violations << QStringLiteral("body must have exactly model, thinking, max_tokens and messages, has %1")
                          .arg(root.keys().join(QLatin1Char(',')));
    }
    if (!root.value(QLatin1String("model")).isString() || root.value(QLatin1String("model")).toString().isEmpty()) {
        violations << QStringLiteral("model must be a non-empty string");
    }
    // Compared as a whole value, so an extra member inside the object is a violation too, and so
    // is a missing one, because an absent key reads as undefined.
    if (root.value(QLatin1String("thinking")) !=
        QJsonValue(QJsonObject{{QStringLiteral("type"), QStringLiteral("disabled")}})) {
        violations << QStringLiteral("thinking must be {\"type\":\"disabled\"}");
    }
    if (root.value(QLatin1String("max_tokens")) != QJsonValue(4096)) {
        violations << QStringLiteral("max_tokens must be the integer 4096");
    }
    // toArray() gives an empty array for a missing or mistyped member, so the size test covers
    // those as well and at() below stays in range.
    const QJsonArray messages = root.value(QLatin1String("messages")).toArray();
    if (messages.size() != 2) {
        violations << QStringLiteral("messages must hold exactly a system and a user message");
        return result;
    }
    QString systemContent;
    QString userContent;
    checkMessage(messages.at(0), QStringLiteral("system"), violations, &systemContent);
    checkMessage(messages.at(1), QStringLiteral("user"), violations, &userContent);
    if (systemContent.isEmpty()) {
        violations << QStringLiteral("system prompt is empty");
    }
    result.transcript = checkUserContent(userContent, violations);
    return result;
}
