// Arbitrary text through half-width punctuation and Han–Latin spacing: never crashes, and text
// without a non-ASCII character (numbers, code, URLs among it) comes out as it went in.

#include "text/PunctuationStyle.h"

#include <QByteArray>
#include <QString>
#include <algorithm>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString half = PunctuationStyle::halfWidth(text);
    const QString spaced = PunctuationStyle::spaceHanLatin(half);
    const bool ascii = std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; });
    if (ascii && (half != text || spaced != text)) {
        __builtin_trap();
    }
    // Spacing adds blanks and nothing else.
    if (QString(spaced).remove(QLatin1Char(' ')) != QString(half).remove(QLatin1Char(' '))) {
        __builtin_trap();
    }
    return 0;
}
