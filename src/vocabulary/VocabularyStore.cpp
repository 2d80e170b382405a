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

VocabularyStore::AddResult VocabularyStore::addWord(const QString& input)
{
    const QString word = input.trimmed();
    if (word.isEmpty()) {
        return AddResult::Empty;
    }
    for (const QChar c : word) {
        if (isSeparator(c.unicode()) || c.category() == QChar::Other_Control) {
            return AddResult::HasSeparator;
        }
    }
    if (scalarCount(word) > maxHotwordScalars) {
        return AddResult::TooLong;
    }
    const QString key = word.normalized(QString::NormalizationForm_C);
    for (const QString& known : m_words) {
        if (known.normalized(QString::NormalizationForm_C) == key) {
            return AddResult::AlreadyThere;
        }
    }
    m_words.append(word);
    m_settings.setValue(storageKey, m_words);
    m_settings.sync();
    m_log.write(QStringLiteral("vocabulary word added words=%1").arg(m_words.size()));
    Q_EMIT wordsChanged();
    return asrHotwords().contains(word) ? AddResult::Added : AddResult::AddedBeyondHotwords;
}

QString VocabularyStore::addResultMessage(AddResult result, const QString& word)
{
    const QString quoted = QStringLiteral("“") + word.trimmed() + QStringLiteral("”");
    switch (result) {
    case AddResult::Added:
        return QStringLiteral("已将%1加入词库，之后的识别和重新识别都会用到它。").arg(quoted);
    case AddResult::AddedBeyondHotwords:
        return QStringLiteral("已将%1加入词库；热词名额（%2 个词、%3 个字）已满，它只提供给轻度整理。")
            .arg(quoted)
            .arg(maxHotwords)
            .arg(maxHotwordScalars);
    case AddResult::AlreadyThere:
        return QStringLiteral("%1已在词库中。").arg(quoted);
    case AddResult::Empty:
        return QStringLiteral("请先选中或填写要加入词库的词。");
    case AddResult::HasSeparator:
        return QStringLiteral("一次只能加入一个词：不能含换行、逗号、分号或控制字符。");
    case AddResult::TooLong:
        return QStringLiteral("这个词太长了：最多 %1 个字。").arg(maxHotwordScalars);
    }
    return {};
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
