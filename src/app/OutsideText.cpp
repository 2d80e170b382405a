#include "app/OutsideText.h"

#include <QTextBoundaryFinder>

namespace OutsideText {

bool isForbidden(char32_t scalar)
{
    if (scalar == U'\t' || scalar == U'\n') {
        return false;
    }
    if (scalar < 0x20 || (scalar >= 0x7F && scalar <= 0x9F)) {
        return true;
    }
    // LRE, RLE, PDF, LRO, RLO and LRI, RLI, FSI, PDI.
    return (scalar >= 0x202A && scalar <= 0x202E) || (scalar >= 0x2066 && scalar <= 0x2069);
}

QString cleanForInsertion(const QString& text)
{
    QString cleaned;
    cleaned.reserve(text.size());
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = text.at(i);
        if (c == u'\r') {
            cleaned.append(u'\n');
            if (i + 1 < size && text.at(i + 1) == u'\n') {
                ++i;
            }
            continue;
        }
        if (!isForbidden(c.unicode())) {
            // Surrogates are all above the forbidden ranges, so each half is kept with its pair.
            cleaned.append(c);
        }
    }
    return cleaned;
}

QString serviceWords(const QString& text)
{
    QString plain = cleanForInsertion(text);
    for (QChar& c : plain) {
        if (c == u'\n' || c == u'\t') {
            c = u' ';
        }
    }
    // Whole user-perceived characters, at most serviceWordsLimit of them and never more than
    // serviceWordsMaxUnits code units: one letter with thousands of combining marks counts once.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, plain);
    qsizetype end = 0;
    qsizetype count = 0;
    for (qsizetype next = finder.toNextBoundary(); next > 0; next = finder.toNextBoundary()) {
        if (count == serviceWordsLimit || next > serviceWordsMaxUnits) {
            return plain.left(end) + QStringLiteral("…");
        }
        end = next;
        ++count;
    }
    return plain;
}

} // namespace OutsideText
