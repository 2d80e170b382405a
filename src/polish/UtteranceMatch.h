#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// How much of a polished text is the raw transcript, word for word and in order. Both texts are
// compared as words: a run of Latin letters or digits is one word, every other letter (Han, kana,
// Hangul) or emoji is one on its own; punctuation, symbols and blanks are not words, and case and
// full-width forms do not matter. Words of the vocabulary that the polish put in where the
// transcript lacks them count as the user's own.
struct UtteranceMatch {
    qsizetype rawWords = 0;
    qsizetype polishedWords = 0; // vocabulary words put in by the polish not included
    qsizetype common = 0;        // the longest common subsequence
    qsizetype vocabularyWords = 0;
    // Polished words with nothing of the transcript where they stand: between two common words,
    // the polish has more words than the transcript there (a word replaced by another is not added).
    qsizetype added = 0;

    // Of the polished words, the share found in the transcript.
    double precision() const;
    // Of the transcript's words, the share kept (vocabulary words put in count as kept).
    double recall() const;
    double addedShare() const;
};

namespace UtteranceMatching {

// Above this many word pairs the texts are not compared (the table it takes is a bit per pair).
inline constexpr qint64 maxComparedPairs = 16'000'000;

// The words of text as defined above.
QStringList words(const QString& text);

// Nothing when the texts are too long to compare.
std::optional<UtteranceMatch> measure(const QString& rawText, const QString& polished, const QStringList& vocabulary);

} // namespace UtteranceMatching
