#include "vocabulary/VocabularyStore.h"

#include "app/DiagnosticLog.h"

#include <QSet>
#include <QSettings>
#include <QVariant>
#include <algorithm>

namespace {

const QString storageKey = QStringLiteral("personalVocabulary");

bool isSeparator(char16_t c)
{
    switch (c) {
    // line breaks: LF, VT, FF, CR, NEL, LINE SEPARATOR, PARAGRAPH SEPARATOR
    case u'\n':
    case u'\v':
    case u'\f':
    case u'\r':
    case u'\u0085':
    case u'\u2028':
    case u'\u2029':
    // commas and semicolons, full-width and ASCII
    case u'，':
    case u',':
    case u'；':
    case u';':
        return true;
    default:
        return false;
    }
}

// Anything but a list of strings (or a single string, which is how a one-word list comes back
// from an INI file) counts as an empty list.
QStringList storedList(const QVariant& value)
{
    const int type = value.metaType().id();
    if (type == QMetaType::QStringList || type == QMetaType::QString) {
        return value.toStringList();
    }
    if (type == QMetaType::QVariantList) {
        QStringList list;
        for (const QVariant& element : value.toList()) {
            if (element.metaType().id() != QMetaType::QString) {
                return {};
            }
            list.append(element.toString());
        }
        return list;
    }
    return {};
}

qsizetype scalarCount(const QString& word)
{
    qsizetype count = 0;
    for (qsizetype i = 0; i < word.size(); ++i) {
        if (word[i].isHighSurrogate() && i + 1 < word.size() && word[i + 1].isLowSurrogate()) {
            ++i;
        }
        ++count;
    }
    return count;
}

} // namespace

VocabularyStore::VocabularyStore(QSettings& settings, DiagnosticLog& log, QObject* parent)
    : QObject(parent)
    , m_settings(settings)
    , m_log(log)
    , m_words(normalized(storedList(settings.value(storageKey))))
{
}

QStringList VocabularyStore::asrHotwords() const
{
    QStringList result;
    qsizetype total = 0;
    for (const QString& word : m_words) {
        if (result.size() >= maxHotwords) {
            break;
        }
        const qsizetype cost = std::max<qsizetype>(scalarCount(word), 1);
        if (total + cost > maxHotwordScalars) {
            break; // later, shorter words are deliberately not tried
        }
        total += cost;
        result.append(word);
    }
    return result;
}

void VocabularyStore::replaceWithMultilineText(const QString& text)
{
    m_words = normalized(splitMultilineText(text));
    m_settings.setValue(storageKey, m_words);
    m_settings.sync();
    m_log.write(QStringLiteral("vocabulary saved words=%1").arg(m_words.size()));
    Q_EMIT wordsChanged();
}

QStringList VocabularyStore::normalized(const QStringList& input)
{
    QStringList output;
    QSet<QString> taken; // in composed form, so canonically equivalent spellings collide
    for (const QString& element : input) {
        const QString word = element.trimmed();
        if (word.isEmpty()) {
            continue;
        }
        const QString key = word.normalized(QString::NormalizationForm_C);
        if (taken.contains(key)) {
            continue;
        }
        taken.insert(key);
        output.append(word);
    }
    return output;
}

QStringList VocabularyStore::splitMultilineText(const QString& text)
{
    QStringList pieces;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (isSeparator(text[i].unicode())) {
            pieces.append(text.mid(start, i - start));
            start = i + 1;
        }
    }
    pieces.append(text.mid(start));
    return pieces;
}
