#pragma once

#include <QString>

// Text measured the way a reader sees it: user-perceived characters (extended grapheme clusters),
// so one Chinese character, one Latin letter and one emoji with its modifiers each count 1.
namespace UserText {

// Leading and trailing white space and line breaks removed (the Unicode white-space set).
QString trimmed(const QString& text);

// Number of user-perceived characters.
qsizetype characterCount(const QString& text);

// The first `count` user-perceived characters (all of them when there are fewer).
QString leftCharacters(const QString& text, qsizetype count);

} // namespace UserText
