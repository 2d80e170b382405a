#include "text/PunctuationStyle.h"

#include <QList>
#include <QRegularExpression>

namespace {

// Which UTF-16 units belong to a URL or a `code` span.
QList<bool> protectedUnits(const QString& text)
{
    QList<bool> mask(text.size(), false);
    // A URL runs over ASCII that is not a blank; trailing sentence punctuation is not part of it.
    // It starts where a run of scheme characters starts, so a long run of letters is scanned once,
    // not once from each of its letters.
    static const QRegularExpression url(
        QStringLiteral(R"((?<![A-Za-z0-9+.\-])(?:[A-Za-z][A-Za-z0-9+.\-]*://|www\.)[!-~]*[A-Za-z0-9/#=_\-~%&+])"));
    for (auto it = url.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        for (qsizetype i = match.capturedStart(); i < match.capturedEnd(); ++i) {
            mask[i] = true;
        }
    }
    // An unmatched backtick protects nothing.
    for (qsizetype open = text.indexOf(QLatin1Char('`')); open >= 0;) {
        const qsizetype close = text.indexOf(QLatin1Char('`'), open + 1);
        if (close < 0) {
            break;
        }
        for (qsizetype i = open; i <= close; ++i) {
            mask[i] = true;
        }
        open = text.indexOf(QLatin1Char('`'), close + 1);
    }
    return mask;
}

bool isHan(char32_t c)
{
    return QChar::script(c) == QChar::Script_Han;
}

bool isLatinOrDigit(char32_t c)
{
    return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9');
}

// A letter, digit or Han character: a word that wants a space after punctuation.
bool isWord(QChar c)
{
    return c.isLetterOrNumber() || c.isSurrogate();
}

} // namespace

namespace PunctuationStyle {

QString halfWidth(const QString& text)
{
    const QList<bool> mask = protectedUnits(text);
    QString out;
    out.reserve(text.size() + text.size() / 4);
    const auto next = [&text](qsizetype i) { return i + 1 < text.size() ? text.at(i + 1) : QChar(); };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (mask.at(i)) {
            out.append(c);
            continue;
        }
        QString ascii;
        bool spaceAfter = false;
        bool spaceBefore = false;
        switch (c.unicode()) {
        case u'，':
        case u'、':
            ascii = QStringLiteral(",");
            spaceAfter = true;
            break;
        case u'。':
            ascii = QStringLiteral(".");
            spaceAfter = true;
            break;
        case u'！':
            ascii = QStringLiteral("!");
            spaceAfter = true;
            break;
        case u'？':
            ascii = QStringLiteral("?");
            spaceAfter = true;
            break;
        case u'：':
            ascii = QStringLiteral(":");
            spaceAfter = true;
            break;
        case u'；':
            ascii = QStringLiteral(";");
            spaceAfter = true;
            break;
        case u'“':
        case u'「':
            ascii = QStringLiteral("\"");
            spaceBefore = true;
            break;
        case u'”':
        case u'」':
            ascii = QStringLiteral("\"");
            spaceAfter = true;
            break;
        case u'‘':
        case u'『':
            ascii = QStringLiteral("'");
            spaceBefore = true;
            break;
        case u'’':
        case u'』':
            ascii = QStringLiteral("'");
            spaceAfter = true;
            break;
        case u'（':
            ascii = QStringLiteral("(");
            spaceBefore = true;
            break;
        case u'）':
            ascii = QStringLiteral(")");
            spaceAfter = true;
            break;
        case u'…':
            // …… is one ellipsis written with two characters.
            if (next(i) == QChar(u'…')) {
                ++i;
            }
            ascii = QStringLiteral("...");
            spaceAfter = true;
            break;
        default:
            out.append(c);
            continue;
        }
        if (spaceBefore && !out.isEmpty() && isWord(out.back())) {
            out.append(QLatin1Char(' '));
        }
        out.append(ascii);
        if (spaceAfter && isWord(next(i))) {
            out.append(QLatin1Char(' '));
        }
    }
    return out;
}

QString spaceHanLatin(const QString& text)
{
    const QList<bool> mask = protectedUnits(text);
    QString out;
    out.reserve(text.size() + text.size() / 4);
    char32_t previous = 0;
    bool previousProtected = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const qsizetype start = i;
        char32_t c = text.at(i).unicode();
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            ++i;
        }
        const bool isProtected = mask.at(start);
        // Nothing goes inside a URL or code span; at its edges it is a word like any other.
        if (!(isProtected && previousProtected) &&
            ((isHan(previous) && isLatinOrDigit(c)) || (isLatinOrDigit(previous) && isHan(c)))) {
            out.append(QLatin1Char(' '));
        }
        out.append(text.mid(start, i - start + 1));
        previous = c;
        previousProtected = isProtected;
    }
    return out;
}

} // namespace PunctuationStyle
