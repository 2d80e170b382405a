#pragma once

#include <QString>

// The per-application text styles, applied after the script conversion. Neither touches a URL or
// a `code` span; ASCII text (numbers such as 1,000 or 3.5 among it) is never changed.
namespace PunctuationStyle {

// ，。！？：；、“”‘’（）「」『』… as their ASCII forms, with a space after , . ! ? : ; ) and
// closing quotes where a word follows, and before ( where a word precedes: 3，5 becomes 3, 5,
// never the number 3,5.
QString halfWidth(const QString& text);

// One space between a Han character and a Latin letter or digit that touch.
QString spaceHanLatin(const QString& text);

} // namespace PunctuationStyle
