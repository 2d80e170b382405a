#include "polish/PolishUnwrapping.h"

#include "app/TextUnits.h"
#include "polish/UtteranceMatch.h"

#include <QRegularExpression>
#include <optional>
#include <utility>

namespace {

// Words that acknowledgements and preambles are made of. Folded case.
const QStringList preambleMarkers{
    QStringLiteral("好的"),     QStringLiteral("好"),        QStringLiteral("以下"),      QStringLiteral("如下"),
    QStringLiteral("整理"),     QStringLiteral("润色"),      QStringLiteral("修改"),      QStringLiteral("修正"),
    QStringLiteral("文本"),     QStringLiteral("结果"),      QStringLiteral("当然"),      QStringLiteral("没问题"),
    QStringLiteral("收到"),     QStringLiteral("明白"),      QStringLiteral("sure"),      QStringLiteral("here"),
    QStringLiteral("okay"),     QStringLiteral("ok"),        QStringLiteral("certainly"), QStringLiteral("polished"),
    QStringLiteral("cleaned"),  QStringLiteral("corrected"), QStringLiteral("text"),      QStringLiteral("version"),
    QStringLiteral("of course")};

bool soundsLikePreamble(const QString& prefix)
{
    const QString folded = prefix.toCaseFolded();
    for (const QString& marker : preambleMarkers) {
        if (folded.contains(marker)) {
            return true;
        }
    }
    return false;
}

// The prefix's words stand together somewhere in the transcript (after fillers, say): the user
// said them.
bool userSaid(const QString& rawText, const QString& prefix)
{
    const QStringList said = UtteranceMatching::words(rawText);
    const QStringList words = UtteranceMatching::words(prefix);
    if (words.isEmpty()) {
        return false;
    }
    for (qsizetype at = 0; at + words.size() <= said.size(); ++at) {
        if (said.mid(at, words.size()) == words) {
            return true;
        }
    }
    return false;
}

// "好的，以下是整理后的文本：正文", the preamble on a line of its own or before the text on the
// same line, ended by a colon; or a lone acknowledgement line ("好的。", "Sure!") before the text.
std::optional<QString> withoutPreamble(const QString& rawText, const QString& text)
{
    const QString head = TextUnits::graphemePrefix(text, PolishUnwrapping::maxPreambleLength);
    static const QRegularExpression colon(QStringLiteral("[:：]"));
    qsizetype end = -1;
    const QRegularExpressionMatch found = colon.match(head);
    const qsizetype lineEnd = head.indexOf(QLatin1Char('\n'));
    if (found.hasMatch() && (lineEnd < 0 || found.capturedStart() < lineEnd)) {
        end = found.capturedEnd();
    } else if (lineEnd > 0) {
        end = lineEnd + 1;
    }
    if (end <= 0) {
        return std::nullopt;
    }
    const QString prefix = text.left(end);
    const QString rest = text.mid(end).trimmed();
    if (rest.isEmpty() || !soundsLikePreamble(prefix) || userSaid(rawText, prefix)) {
        return std::nullopt;
    }
    return rest;
}

std::optional<QString> withoutFence(const QString& text)
{
    static const QRegularExpression fence(QStringLiteral("\\A```[A-Za-z0-9_+-]*[ \\t]*\\n(.*)\\n```\\z"),
                                          QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch match = fence.match(text);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    const QString inner = match.captured(1).trimmed();
    return inner.isEmpty() ? std::nullopt : std::optional<QString>(inner);
}

std::optional<QString> withoutQuotes(const QString& rawText, const QString& text)
{
    static const std::pair<QChar, QChar> pairs[]{{QChar(u'"'), QChar(u'"')},
                                                 {QChar(u'\''), QChar(u'\'')},
                                                 {QChar(u'\u201C'), QChar(u'\u201D')},
                                                 {QChar(u'\u2018'), QChar(u'\u2019')},
                                                 {QChar(u'\u300C'), QChar(u'\u300D')},
                                                 {QChar(u'\u300E'), QChar(u'\u300F')},
                                                 {QChar(u'`'), QChar(u'`')}};
    if (text.size() < 3) {
        return std::nullopt;
    }
    const QString raw = rawText.trimmed();
    for (const auto& [open, close] : pairs) {
        if (text.front() != open || text.back() != close) {
            continue;
        }
        if (!raw.isEmpty() && raw.front() == open) {
            return std::nullopt; // the user's own quotes
        }
        const QString inner = text.mid(1, text.size() - 2).trimmed();
        // "甲"和"乙" is not one quoted text.
        if (inner.isEmpty() || inner.contains(open) || inner.contains(close)) {
            return std::nullopt;
        }
        return inner;
    }
    return std::nullopt;
}

} // namespace

QStringList PolishUnwrapping::candidates(const QString& rawText, const QString& polished)
{
    QStringList found{polished.trimmed()};
    // Layers come off outside in: a preamble before a fenced or quoted text, or quotes inside a fence.
    for (int layer = 0; layer < 4; ++layer) {
        const QString& text = found.back();
        // A fence first: its opening line may name a language ("```text") and look like a preamble.
        std::optional<QString> next = withoutFence(text);
        if (!next) {
            next = withoutPreamble(rawText, text);
        }
        if (!next) {
            next = withoutQuotes(rawText, text);
        }
        if (!next) {
            break;
        }
        found.append(*next);
    }
    std::reverse(found.begin(), found.end());
    return found;
}
