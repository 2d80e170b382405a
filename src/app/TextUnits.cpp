/*
 * Counts and cuts text with Qt's grapheme boundary finder, which both functions step forward from
 * the start, one boundary per visible character.
 */
#include "app/TextUnits.h"

#include <QTextBoundaryFinder>

namespace TextUnits {

qsizetype graphemeCount(const QString& text)
{
    if (text.isEmpty()) {
        return 0;
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1) {
        ++count;
    }
    return count;
}

QString graphemePrefix(const QString& text, qsizetype maxCount)
{
    if (maxCount <= 0) {
        return {};
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    qsizetype position = 0;
    while (count < maxCount) {
        const qsizetype next = finder.toNextBoundary();
        // Text that ends before maxCount boundaries comes back whole; "abc" with 5 finds 1, 2, 3,
        // then -1.
        if (next == -1) {
            return text;
        }
        position = next;
        ++count;
    }
    return text.left(position);
}

} // namespace TextUnits
