#include "ui/TextFitting.h"

#include <QTextBoundaryFinder>

namespace {

const QString ellipsis = QStringLiteral("…");

// Positions in text after which a line may end, in increasing order, the end included.
QList<qsizetype> breakPositions(const QString& text, QTextBoundaryFinder::BoundaryType type)
{
    QList<qsizetype> positions;
    QTextBoundaryFinder finder(type, text);
    for (qsizetype next = finder.toNextBoundary(); next > 0; next = finder.toNextBoundary()) {
        positions.append(next);
    }
    return positions;
}

// The longest piece of text from start to one of the positions whose trimmed form, with suffix,
// fits width; -1 when none does.
qsizetype longestFitting(const QString& text, qsizetype start, const QList<qsizetype>& positions,
                         const QFontMetricsF& metrics, qreal width, const QString& suffix)
{
    qsizetype best = -1;
    for (qsizetype position : positions) {
        if (position <= start) {
            continue;
        }
        const QString piece = text.mid(start, position - start).trimmed() + suffix;
        if (metrics.horizontalAdvance(piece) > width) {
            break;
        }
        best = position;
    }
    return best;
}

} // namespace

namespace TextFitting {

QStringList fitLines(const QString& given, const QFontMetricsF& metrics, qreal width, int maxLines)
{
    QString text = given;
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    text = text.trimmed();
    QStringList lines;
    if (text.isEmpty() || maxLines < 1) {
        return lines;
    }
    const QList<qsizetype> words = breakPositions(text, QTextBoundaryFinder::Line);
    const QList<qsizetype> characters = breakPositions(text, QTextBoundaryFinder::Grapheme);

    qsizetype start = 0;
    while (start < text.size()) {
        const QString rest = text.mid(start).trimmed();
        if (metrics.horizontalAdvance(rest) <= width) {
            lines.append(rest);
            break;
        }
        const bool last = lines.size() + 1 == maxLines;
        const QString suffix = last ? ellipsis : QString();
        qsizetype end = longestFitting(text, start, words, metrics, width, suffix);
        if (end < 0) {
            // One word wider than the line: it is cut between characters after all.
            end = longestFitting(text, start, characters, metrics, width, suffix);
        }
        if (end < 0) {
            lines.append(last ? ellipsis : QString());
            break;
        }
        lines.append(text.mid(start, end - start).trimmed() + suffix);
        if (last) {
            break;
        }
        start = end;
    }
    return lines;
}

} // namespace TextFitting
