#pragma once

#include <QByteArrayView>
#include <QString>

// Text that came from outside the program (a service's error text, a transcript) before it may
// reach one of our labels, logs, the history or another program's window.
namespace OutsideText {

// How many user-perceived characters of a service's own words are kept.
inline constexpr qsizetype serviceWordsLimit = 240;
// And how many UTF-16 code units at most, whatever the characters are made of.
inline constexpr qsizetype serviceWordsMaxUnits = 2048;

// True for the characters nothing we show or paste may contain: C0 controls other than tab and
// line feed, DEL, C1 controls, and the bidi embedding, override and isolate controls.
bool isForbidden(char32_t scalar);

// True for characters that are invisible and mean nothing in dictated text, yet can change what a
// reader or a program gets: zero-width space, byte-order mark, word joiner and the invisible
// operators, direction marks, deprecated and annotation format characters, tag characters,
// noncharacters and surrogate code points (a lone half of a pair). Zero-width joiners and
// non-joiners are not among them: inside emoji and some scripts they are part of the writing.
bool isInvisibleFormat(char32_t scalar);

// The text as it may be inserted and kept: forbidden and invisible-format characters dropped (tag
// characters survive only as part of the three flag sequences that use them; a joiner only
// between two visible characters), CR LF and lone CR turned into LF. Everything else, line feeds,
// tabs, variation selectors and soft hyphens included, is kept as it is.
QString cleanForInsertion(const QString& text);

// A service's own words (error frames, failure and close reasons, HTTP bodies) as one plain line:
// cleaned as above, every line break and tab turned into a space, cut to serviceWordsLimit
// user-perceived characters (and serviceWordsMaxUnits code units) followed by "…" when longer.
QString serviceWords(const QString& text);

// A service's log id (X-Tt-Logid) as it is kept and shown: only the characters such ids are made
// of ([0-9A-Za-z._-]), at most maxServiceLogIDLength of them.
constexpr qsizetype maxServiceLogIDLength = 64;
QString serviceLogID(QByteArrayView value);

} // namespace OutsideText
