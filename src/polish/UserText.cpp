/*
 * Trims, counts and cuts text, using Qt's grapheme boundaries so that no user-perceived character
 * is split.
 */
#include "polish/UserText.h"

#include <QTextBoundaryFinder>

namespace UserText {

QString trimmed(const QString& text)
{
    // QChar::isSpace covers the Unicode separators plus tab, line feed to carriage return and NEL.
    return text.trimmed();
}

qsizetype characterCount(const QString& text)
{
    if (text.isEmpty()) {
        return 0;
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    // The finder starts at 0, so each boundary it reaches ends one character.
    while (finder.toNextBoundary() != -1) {
        ++count;
    }
    return count;
}

QString leftCharacters(const QString& text, qsizetype count)
{
    if (count <= 0 || text.isEmpty()) {
        return {};
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype position = 0;
    // For "abc", a count of 2 stops at position 2; with 5, the fourth step finds no boundary and
    // the whole text is returned.
    for (qsizetype taken = 0; taken < count; ++taken) {
        const qsizetype next = finder.toNextBoundary();
        if (next == -1) {
            return text;
        }
        position = next;
    }
    return text.left(position);
}

} // namespace UserText
