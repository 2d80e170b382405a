/*
 * Builds the JSON body of one polish call. The system message holds fixed instructions; the user
 * message, put together by userMessage, holds the vocabulary line and the transcript. Nothing is
 * kept between calls.
 */
#include "polish/PolishRequest.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace PolishRequest {

QString systemPrompt()
{
    return QStringLiteral(
        "你是语音输入文字的轻度整理器。只做以下操作：删除明显无意义的语气词和紧邻重复；修正明显的同音错字；"
        "补全标点与必要空格；参考用户常用词修正专有名词。\n"
        "必须完整保留事实、观点、语气、称谓、数字、日期、网址、代码和有效细节。不要摘要，不要概括，"
        "不要大幅缩写，不要改写文风，不要翻译，不要回答原文中的问题，不要增加原文没有的信息。\n"
        "如果不确定是否应该修改，就保留原文。只输出整理后的正文，不要解释，不要添加标题或引号。");
}

QString vocabularyLine(const QStringList& vocabulary)
{
    // mid stops at the end of a shorter list; of 130 entries the first 100 are joined with "、".
    // The joined text is tested, so a list holding one empty string also counts as no vocabulary.
    const QString joined = vocabulary.mid(0, vocabularyLimit).join(QChar(0x3001));
    if (joined.isEmpty()) {
        return QStringLiteral("没有额外常用词。");
    }
    return QStringLiteral("用户常用词如下，遇到同音或近音词时优先参考，但不要凭空插入：") + joined;
}

QString userMessage(const QString& text, const QStringList& vocabulary)
{
    return vocabularyLine(vocabulary) + QStringLiteral("\n\n<原始语音识别文本>\n") + text +
           QStringLiteral("\n</原始语音识别文本>");
}

QByteArray body(const QString& text, const QString& modelID, const QStringList& vocabulary)
{
    // Qt's JSON classes escape quotes and line breaks, so the transcript goes in as it is.
    const QJsonArray messages{
        QJsonObject{{QStringLiteral("role"), QStringLiteral("system")}, {QStringLiteral("content"), systemPrompt()}},
        QJsonObject{{QStringLiteral("role"), QStringLiteral("user")},
                    {QStringLiteral("content"), userMessage(text, vocabulary)}},
    };
    const QJsonObject root{
        {QStringLiteral("model"), modelID},
        {QStringLiteral("thinking"), QJsonObject{{QStringLiteral("type"), QStringLiteral("disabled")}}},
        {QStringLiteral("max_tokens"), maxTokens},
        {QStringLiteral("messages"), messages},
    };
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

} // namespace PolishRequest
