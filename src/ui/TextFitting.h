#pragma once

#include <QFontMetricsF>
#include <QString>
#include <QStringList>

// Fitting a text into a few lines of a fixed width for a painted card: breaks and cuts fall where
// a line may break (between words, between Chinese characters), never inside a word, unless a
// single word is wider than the line.
namespace TextFitting {

// At most maxLines lines, each no wider than width; when the text does not fit, the last line
// ends in "…" after the last whole word that leaves room for it. Line breaks in the text count
// as spaces.
QStringList fitLines(const QString& text, const QFontMetricsF& metrics, qreal width, int maxLines);

} // namespace TextFitting
