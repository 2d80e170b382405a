#pragma once

#include <QString>
#include <QStringList>

// What chat models put around a polished text although nobody asked: a leading acknowledgement or
// preamble line ("好的，以下是整理后的文本：", "Sure, here is the polished text:"), wrapping
// quotes, a code fence. Nothing is taken off that the user said: a part that the transcript itself
// begins with, or quotes the transcript itself is wrapped in, stay.
namespace PolishUnwrapping {

// A preamble is looked for only in this many characters at the start.
inline constexpr qsizetype maxPreambleLength = 60;

// The polished text with one layer of wrapping taken off, for every way it may be wrapped, the
// most unwrapped first; the trimmed text itself last.
QStringList candidates(const QString& rawText, const QString& polished);

} // namespace PolishUnwrapping
