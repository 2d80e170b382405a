#pragma once

#include <QString>

// Counting and cutting text the way a user sees it: by extended grapheme clusters, so an emoji
// with modifiers or a letter with combining marks is one character and is never split.
namespace TextUnits {

qsizetype graphemeCount(const QString& text);

// The first maxCount user-perceived characters of text (all of it when it is shorter).
QString graphemePrefix(const QString& text, qsizetype maxCount);

} // namespace TextUnits
