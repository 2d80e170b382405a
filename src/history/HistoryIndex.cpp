#include "history/HistoryIndex.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

namespace {

// Reads exactly `digits` decimal digits at `pos`; -1 when any is missing.
int number(QStringView text, qsizetype pos, int digits)
{
    int value = 0;
    for (int i = 0; i < digits; ++i) {
        const QChar c = text[pos + i];
        if (c < u'0' || c > u'9') {
            return -1;
        }
        value = value * 10 + (c.unicode() - u'0');
    }
    return value;
}

} // namespace

namespace HistoryIndex {

QByteArray encode(const QList<InputHistoryEntry>& entries)
{
    QJsonArray array;
    for (const InputHistoryEntry& entry : entries) {
        array.append(entry.toJson());
    }
    // QJsonObject keeps its members sorted by key, which is the order the file promises.
    return QJsonDocument(array).toJson(QJsonDocument::Indented);
}

std::optional<QList<InputHistoryEntry>> decode(const QByteArray& data, QString* error)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(data, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        if (error) {
            *error = QStringLiteral("the index is not valid JSON (%1 at offset %2)")
                         .arg(parseError.errorString())
                         .arg(parseError.offset);
        }
        return std::nullopt;
    }
    if (!document.isArray()) {
        if (error) {
            *error = QStringLiteral("the index is not a JSON array");
        }
        return std::nullopt;
    }
    const QJsonArray array = document.array();
    QList<InputHistoryEntry> entries;
    entries.reserve(array.size());
    for (qsizetype i = 0; i < array.size(); ++i) {
        const QJsonValue value = array.at(i);
        if (!value.isObject()) {
            if (error) {
                *error = QStringLiteral("record %1 is not a JSON object").arg(i);
            }
            return std::nullopt;
        }
        QString reason;
        std::optional<InputHistoryEntry> entry = InputHistoryEntry::fromJson(value.toObject(), &reason);
        if (!entry) {
            if (error) {
                *error = QStringLiteral("record %1: %2").arg(i).arg(reason);
            }
            return std::nullopt;
        }
        entries.append(std::move(*entry));
    }
    return entries;
}

QString formatDate(const QDateTime& dateTime)
{
    return dateTime.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

QDateTime parseDate(QStringView text)
{
    // yyyy-MM-ddTHH:mm:ss followed by Z or ±hh:mm
    if (text.size() != 20 && text.size() != 25) {
        return {};
    }
    if (text[4] != u'-' || text[7] != u'-' || text[10] != u'T' || text[13] != u':' || text[16] != u':') {
        return {};
    }
    const int year = number(text, 0, 4);
    const int month = number(text, 5, 2);
    const int day = number(text, 8, 2);
    const int hour = number(text, 11, 2);
    const int minute = number(text, 14, 2);
    const int second = number(text, 17, 2);
    if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0) {
        return {};
    }
    int offsetSeconds = 0;
    if (text.size() == 20) {
        if (text[19] != u'Z') {
            return {};
        }
    } else {
        const QChar sign = text[19];
        const int offsetHours = number(text, 20, 2);
        const int offsetMinutes = number(text, 23, 2);
        if ((sign != u'+' && sign != u'-') || text[22] != u':' || offsetHours < 0 || offsetHours > 23 ||
            offsetMinutes < 0 || offsetMinutes > 59) {
            return {};
        }
        offsetSeconds = (offsetHours * 3600 + offsetMinutes * 60) * (sign == u'-' ? -1 : 1);
    }
    const QDate date(year, month, day);
    const QTime time(hour, minute, second);
    if (!date.isValid() || !time.isValid()) {
        return {};
    }
    return QDateTime(date, time, Qt::UTC).addSecs(-offsetSeconds);
}

} // namespace HistoryIndex
