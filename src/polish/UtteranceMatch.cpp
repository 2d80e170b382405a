/*
 * Scores how closely a polished text keeps to the raw transcript by splitting both into words and
 * aligning them. measure() takes out the vocabulary words that only the polish has, fills a
 * longest-common-subsequence table and walks back through it to count added words. The counts land
 * in an UtteranceMatch, whose precision(), recall() and addedShare() turn them into shares. The
 * unwrapping code uses words() alone, to tell whether the user said a supposed preamble.
 */
#include "polish/UtteranceMatch.h"

#include <QHash>
#include <QTextBoundaryFinder>
#include <vector>

namespace {

enum class GraphemeKind { Separator, WordPart, Word };

// Characters of these scripts never join a run: 你好 is two words, so changing one character costs
// one word, not the whole phrase.
bool isOwnWordScript(QChar::Script script)
{
    switch (script) {
    case QChar::Script_Han:
    case QChar::Script_Hiragana:
    case QChar::Script_Katakana:
    case QChar::Script_Hangul:
    case QChar::Script_Bopomofo:
    case QChar::Script_Yi:
    case QChar::Script_Thai:
        return true;
    default:
        return false;
    }
}

GraphemeKind kindOf(const QString& grapheme)
{
    // The first code point decides for the whole cluster, so combining marks and emoji modifiers
    // after it change nothing.
    const char32_t first = grapheme.toUcs4().value(0);
    switch (QChar::category(first)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
        return isOwnWordScript(QChar::script(first)) ? GraphemeKind::Word : GraphemeKind::WordPart;
    case QChar::Symbol_Other:
        return GraphemeKind::Word; // emoji
    default:
        return GraphemeKind::Separator;
    }
}

// Index of the first place at or after from where needle stands whole, or -1. An empty needle
// would match at once, so the caller rules it out.
qsizetype occurrences(const QStringList& haystack, const QStringList& needle, qsizetype from)
{
    for (qsizetype i = from; i + needle.size() <= haystack.size(); ++i) {
        bool same = true;
        for (qsizetype k = 0; k < needle.size() && same; ++k) {
            same = haystack.at(i + k) == needle.at(k);
        }
        if (same) {
            return i;
        }
    }
    return -1;
}

// Takes every occurrence of the vocabulary's words out of polished where the transcript does not
// have them; answers how many words were taken.
qsizetype takeVocabulary(const QStringList& raw, QStringList& polished, const QStringList& vocabulary)
{
    qsizetype taken = 0;
    for (const QString& entry : vocabulary) {
        const QStringList word = UtteranceMatching::words(entry);
        if (word.isEmpty() || occurrences(raw, word, 0) >= 0) {
            continue;
        }
        // The list closes up after a removal, so the search resumes at the same index; each
        // removal shortens the list, which ends the loop.
        for (qsizetype at = occurrences(polished, word, 0); at >= 0; at = occurrences(polished, word, at)) {
            polished.remove(at, word.size());
            taken += word.size();
        }
    }
    return taken;
}

// An empty whole counts as fully matched, which also avoids dividing by zero.
double share(qsizetype part, qsizetype whole)
{
    return whole > 0 ? double(part) / double(whole) : 1.0;
}

} // namespace

double UtteranceMatch::precision() const
{
    return share(common, polishedWords);
}

double UtteranceMatch::recall() const
{
    // Vocabulary words come on top of the common ones: 3 common plus 1 vocabulary word over 3
    // transcript words would give 1.33 without the cap.
    return rawWords > 0 ? std::min(1.0, double(common + vocabularyWords) / double(rawWords)) : 1.0;
}

double UtteranceMatch::addedShare() const
{
    return polishedWords > 0 ? double(added) / double(polishedWords) : 0.0;
}

QStringList UtteranceMatching::words(const QString& text)
{
    QStringList result;
    QString run;
    // Normalised before the boundaries are sought, since this can change the length. "Qt６版本"
    // becomes "qt6", "版", "本"; "3.5" becomes "3" and "5".
    const QString normalised = text.normalized(QString::NormalizationForm_KC).toCaseFolded();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, normalised);
    qsizetype start = 0;
    for (qsizetype end = finder.toNextBoundary(); end != -1; end = finder.toNextBoundary()) {
        const QString grapheme = normalised.mid(start, end - start);
        start = end;
        const GraphemeKind kind = kindOf(grapheme);
        if (kind == GraphemeKind::WordPart) {
            run += grapheme;
            continue;
        }
        if (!run.isEmpty()) {
            result.append(std::exchange(run, QString()));
        }
        if (kind == GraphemeKind::Word) {
            result.append(grapheme);
        }
    }
    // A run reaching the end of the text has no later grapheme to close it.
    if (!run.isEmpty()) {
        result.append(run);
    }
    return result;
}

std::optional<UtteranceMatch> UtteranceMatching::measure(const QString& rawText, const QString& polished,
                                                         const QStringList& vocabulary)
{
    const QStringList rawWords = words(rawText);
    QStringList polishedWords = words(polished);
    UtteranceMatch match;
    // Must precede the counts and the table, which describe the polished words left after the
    // removal.
    match.vocabularyWords = takeVocabulary(rawWords, polishedWords, vocabulary);
    match.rawWords = rawWords.size();
    match.polishedWords = polishedWords.size();
    const qsizetype n = rawWords.size();
    const qsizetype m = polishedWords.size();
    // Checked before the table is allocated; 4000 by 4000 words is still compared and takes about
    // 2 MB of bits.
    if (qint64(n) * qint64(m) > maxComparedPairs) {
        return std::nullopt;
    }
    if (n == 0 || m == 0) {
        match.added = m;
        return match;
    }

    // Words as numbers, so the table compares integers.
    QHash<QString, int> ids;
    auto idsOf = [&ids](const QStringList& list) {
        std::vector<int> out;
        out.reserve(size_t(list.size()));
        for (const QString& word : list) {
            auto known = ids.constFind(word);
            if (known == ids.constEnd()) {
                // The size is read before the insertion, so ids run 0, 1, 2; both lists share the
                // hash, so equal words get equal numbers.
                known = ids.insert(word, int(ids.size()));
            }
            out.push_back(known.value());
        }
        return out;
    };
    const std::vector<int> a = idsOf(rawWords);
    const std::vector<int> b = idsOf(polishedWords);

    // Two rows of lengths, and one bit per pair for the way back: set where the longer
    // subsequence comes from dropping a transcript word rather than a polished one. Equal words
    // always pair up.
    std::vector<qsizetype> previous(size_t(m + 1), 0);
    std::vector<qsizetype> current(size_t(m + 1), 0);
    std::vector<bool> dropRaw(size_t(n * m), false);
    for (qsizetype i = 0; i < n; ++i) {
        for (qsizetype j = 0; j < m; ++j) {
            if (a[size_t(i)] == b[size_t(j)]) {
                current[size_t(j + 1)] = previous[size_t(j)] + 1;
            } else if (previous[size_t(j + 1)] >= current[size_t(j)]) {
                current[size_t(j + 1)] = previous[size_t(j + 1)];
                dropRaw[size_t(i * m + j)] = true;
            } else {
                current[size_t(j + 1)] = current[size_t(j)];
            }
        }
        // The finished row is now in previous. The stale one is overwritten from index 1 on, and
        // index 0 stays 0 in both.
        std::swap(previous, current);
    }
    match.common = previous[size_t(m)];

    // Back through the table: the pairs, last first; between neighbours, the polished words beyond
    // the transcript's at the same place are added ones.
    qsizetype i = n;
    qsizetype j = m;
    qsizetype nextRaw = n;
    qsizetype nextPolished = m;
    // With raw 甲丙乙 and polished 甲丁戊乙, two polished words face one raw word between the pairs, so
    // one is added.
    auto gap = [&](qsizetype rawAt, qsizetype polishedAt) {
        match.added += std::max<qsizetype>(0, (nextPolished - polishedAt - 1) - (nextRaw - rawAt - 1));
        nextRaw = rawAt;
        nextPolished = polishedAt;
    };
    while (i > 0 && j > 0) {
        // Tested before the bit, as in the filling loop: an equal pair leaves its bit unset, which
        // would otherwise read as dropping a polished word.
        if (a[size_t(i - 1)] == b[size_t(j - 1)]) {
            gap(i - 1, j - 1);
            --i;
            --j;
        } else if (dropRaw[size_t((i - 1) * m + (j - 1))]) {
            --i;
        } else {
            --j;
        }
    }
    // Closes the stretch before the first pair; with no pairs at all it covers both texts and adds
    // m - n, if positive.
    gap(-1, -1);
    return match;
}
