#pragma once

#include "app/VocabularySource.h"

#include <QObject>
#include <QStringList>

class DiagnosticLog;
class QSettings;

// The personal vocabulary, kept as a string list under "personalVocabulary" in the settings file.
// Main thread only.
class VocabularyStore : public QObject, public VocabularySource {
    Q_OBJECT
public:
    static constexpr qsizetype maxHotwords = 50;
    static constexpr qsizetype maxHotwordScalars = 100;

    VocabularyStore(QSettings& settings, DiagnosticLog& log, QObject* parent = nullptr);

    // Normalised: trimmed, no empty words, no canonical duplicates, in order of first appearance.
    QStringList words() const override { return m_words; }
    // The prefix of words() within 50 words and 100 Unicode scalar values.
    QStringList asrHotwords() const override;

    // The vocabulary view's save: splits at line breaks and "，,；;", normalises, stores, logs.
    void replaceWithMultilineText(const QString& text);

    // One word added at the end (加入词库 from the history). A word may not be empty, hold a
    // separator of the vocabulary text or a control character, or be longer than the whole hot-word
    // budget; a word already there (in any canonically equal spelling) is left alone.
    enum class AddResult { Added, AddedBeyondHotwords, AlreadyThere, Empty, HasSeparator, TooLong };
    AddResult addWord(const QString& word);
    // What the user is told about an addition.
    static QString addResultMessage(AddResult result, const QString& word);

    static QStringList normalized(const QStringList& input);
    static QStringList splitMultilineText(const QString& text);

Q_SIGNALS:
    void wordsChanged();

private:
    QSettings& m_settings;
    DiagnosticLog& m_log;
    QStringList m_words;
};
