#include "app/OutsideText.h"

#include <QTextBoundaryFinder>
#include <array>
#include <string_view>
#include <vector>

namespace OutsideText {

namespace {

constexpr char32_t zeroWidthNonJoiner = 0x200C;
constexpr char32_t zeroWidthJoiner = 0x200D;
constexpr char32_t waving = 0x1F3F4; // WAVING BLACK FLAG, the base of the tag-sequence flags
constexpr char32_t cancelTag = 0xE007F;

bool isTag(char32_t scalar)
{
    return scalar >= 0xE0000 && scalar <= 0xE007F;
}

bool isJoiner(char32_t scalar)
{
    return scalar == zeroWidthJoiner || scalar == zeroWidthNonJoiner;
}

// The text as Unicode scalar values; an unpaired surrogate stays as its own code point so that it
// is seen, and dropped, as one.
std::vector<char32_t> codePoints(const QString& text)
{
    std::vector<char32_t> points;
    points.reserve(static_cast<size_t>(text.size()));
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < size && text.at(i + 1).isLowSurrogate()) {
            points.push_back(QChar::surrogateToUcs4(c, text.at(i + 1)));
            ++i;
        } else {
            points.push_back(c.unicode());
        }
    }
    return points;
}

// The flags of England, Scotland and Wales are the only tag sequences Unicode recommends: the
// black flag, the region's tag letters, the cancel tag. Their length in code points, or 0.
size_t flagTagSequenceAt(const std::vector<char32_t>& points, size_t start)
{
    static constexpr std::array<std::u32string_view, 3> regions{U"gbeng", U"gbsct", U"gbwls"};
    if (points[start] != waving) {
        return 0;
    }
    for (const std::u32string_view region : regions) {
        const size_t length = 1 + region.size() + 1;
        if (start + length > points.size()) {
            continue;
        }
        bool matches = points[start + length - 1] == cancelTag;
        for (size_t i = 0; matches && i < region.size(); ++i) {
            matches = points[start + 1 + i] == 0xE0000 + region[i];
        }
        if (matches) {
            return length;
        }
    }
    return 0;
}

// What a joiner may stand between: something a reader sees.
bool isVisibleNeighbour(const std::vector<char32_t>& points, size_t index)
{
    if (index >= points.size()) {
        return false;
    }
    const char32_t scalar = points[index];
    if (isJoiner(scalar) || isForbidden(scalar) || isInvisibleFormat(scalar) || scalar == U'\r') {
        return false;
    }
    return !QChar::isSpace(scalar);
}

void appendScalar(QString& out, char32_t scalar)
{
    if (QChar::requiresSurrogates(scalar)) {
        out.append(QChar::highSurrogate(scalar));
        out.append(QChar::lowSurrogate(scalar));
    } else {
        out.append(QChar(static_cast<char16_t>(scalar)));
    }
}

} // namespace

bool isForbidden(char32_t scalar)
{
    if (scalar == U'\t' || scalar == U'\n') {
        return false;
    }
    if (scalar < 0x20 || (scalar >= 0x7F && scalar <= 0x9F)) {
        return true;
    }
    // LRE, RLE, PDF, LRO, RLO and LRI, RLI, FSI, PDI.
    return (scalar >= 0x202A && scalar <= 0x202E) || (scalar >= 0x2066 && scalar <= 0x2069);
}

bool isInvisibleFormat(char32_t scalar)
{
    switch (scalar) {
    case 0x061C: // ARABIC LETTER MARK
    case 0x180E: // MONGOLIAN VOWEL SEPARATOR
    case 0x200B: // ZERO WIDTH SPACE
    case 0x200E: // LEFT-TO-RIGHT MARK
    case 0x200F: // RIGHT-TO-LEFT MARK
    case 0xFEFF: // BYTE ORDER MARK / ZERO WIDTH NO-BREAK SPACE
        return true;
    default:
        break;
    }
    // Word joiner and the invisible operators; the deprecated shaping and digit controls.
    if ((scalar >= 0x2060 && scalar <= 0x2064) || (scalar >= 0x206A && scalar <= 0x206F)) {
        return true;
    }
    // Interlinear annotation marks.
    if (scalar >= 0xFFF9 && scalar <= 0xFFFB) {
        return true;
    }
    if (isTag(scalar)) {
        return true;
    }
    // Noncharacters: U+FDD0…U+FDEF and the last two code points of every plane.
    if ((scalar >= 0xFDD0 && scalar <= 0xFDEF) || (scalar & 0xFFFE) == 0xFFFE) {
        return true;
    }
    return scalar >= 0xD800 && scalar <= 0xDFFF;
}

QString cleanForInsertion(const QString& text)
{
    const std::vector<char32_t> points = codePoints(text);
    QString cleaned;
    cleaned.reserve(text.size());
    for (size_t i = 0; i < points.size(); ++i) {
        const char32_t scalar = points[i];
        if (scalar == U'\r') {
            cleaned.append(u'\n');
            if (i + 1 < points.size() && points[i + 1] == U'\n') {
                ++i;
            }
            continue;
        }
        if (const size_t flag = flagTagSequenceAt(points, i); flag > 0) {
            for (size_t k = 0; k < flag; ++k) {
                appendScalar(cleaned, points[i + k]);
            }
            i += flag - 1;
            continue;
        }
        if (isJoiner(scalar)) {
            // Inside an emoji sequence or a word it joins or keeps apart two letters; anywhere
            // else (the ends, beside a space, in a run) it carries nothing a reader sees.
            if (i > 0 && isVisibleNeighbour(points, i - 1) && isVisibleNeighbour(points, i + 1)) {
                appendScalar(cleaned, scalar);
            }
            continue;
        }
        if (!isForbidden(scalar) && !isInvisibleFormat(scalar)) {
            appendScalar(cleaned, scalar);
        }
    }
    return cleaned;
}

QString serviceWords(const QString& text)
{
    QString plain = cleanForInsertion(text);
    for (QChar& c : plain) {
        if (c == u'\n' || c == u'\t') {
            c = u' ';
        }
    }
    // Whole user-perceived characters, at most serviceWordsLimit of them and never more than
    // serviceWordsMaxUnits code units: one letter with thousands of combining marks counts once.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, plain);
    qsizetype end = 0;
    qsizetype count = 0;
    for (qsizetype next = finder.toNextBoundary(); next > 0; next = finder.toNextBoundary()) {
        if (count == serviceWordsLimit || next > serviceWordsMaxUnits) {
            return plain.left(end) + QStringLiteral("…");
        }
        end = next;
        ++count;
    }
    return plain;
}

QString serviceLogID(QByteArrayView value)
{
    QString id;
    for (const char c : value) {
        const bool allowed = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '.' ||
                             c == '_' || c == '-';
        if (allowed && id.size() < maxServiceLogIDLength) {
            id += QLatin1Char(c);
        }
    }
    return id;
}

} // namespace OutsideText
