#include "history/HistoryIndex.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QLocale>

#include <cmath>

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

void appendHex4(QByteArray& out, char16_t unit)
{
    static const char digits[] = "0123456789abcdef";
    out.append("\\u");
    for (int shift = 12; shift >= 0; shift -= 4) {
        out.append(digits[(unit >> shift) & 0xf]);
    }
}

// A JSON string literal in UTF-8. A lone surrogate (which the parser accepts as an escape) is
// written back as the same escape, so whatever was read is written unchanged.
void appendString(QByteArray& out, QStringView text)
{
    out.append('"');
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = text[i].unicode();
        if (c < 0x80) {
            switch (c) {
            case u'"':
                out.append("\\\"");
                break;
            case u'\\':
                out.append("\\\\");
                break;
            case u'\b':
                out.append("\\b");
                break;
            case u'\f':
                out.append("\\f");
                break;
            case u'\n':
                out.append("\\n");
                break;
            case u'\r':
                out.append("\\r");
                break;
            case u'\t':
                out.append("\\t");
                break;
            default:
                if (c < 0x20) {
                    appendHex4(out, c);
                } else {
                    out.append(static_cast<char>(c));
                }
            }
        } else if (c < 0x800) {
            out.append(static_cast<char>(0xc0 | (c >> 6)));
            out.append(static_cast<char>(0x80 | (c & 0x3f)));
        } else if (QChar::isHighSurrogate(c) && i + 1 < size && QChar::isLowSurrogate(text[i + 1].unicode())) {
            const char32_t scalar = QChar::surrogateToUcs4(c, text[i + 1].unicode());
            ++i;
            out.append(static_cast<char>(0xf0 | (scalar >> 18)));
            out.append(static_cast<char>(0x80 | ((scalar >> 12) & 0x3f)));
            out.append(static_cast<char>(0x80 | ((scalar >> 6) & 0x3f)));
            out.append(static_cast<char>(0x80 | (scalar & 0x3f)));
        } else if (QChar::isSurrogate(c)) {
            appendHex4(out, c);
        } else {
            out.append(static_cast<char>(0xe0 | (c >> 12)));
            out.append(static_cast<char>(0x80 | ((c >> 6) & 0x3f)));
            out.append(static_cast<char>(0x80 | (c & 0x3f)));
        }
    }
    out.append('"');
}

} // namespace

namespace HistoryIndex {

QByteArray encode(const QList<InputHistoryEntry>& entries)
{
    // Written by hand rather than through QJsonDocument: every change rewrites the whole file, and
    // building a document first costs several times the writing itself.
    QByteArray out;
    out.reserve(64 + entries.size() * 768);
    out.append("[\n");
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const InputHistoryEntry& entry = entries[i];
        bool first = true;
        out.append("    {\n");
        const auto member = [&out, &first](const char* key) {
            if (!first) {
                out.append(",\n");
            }
            first = false;
            out.append("        \"").append(key).append("\": ");
        };
        // Members in key order, absent optionals left out.
        if (entry.audioFileName) {
            member("audioFileName");
            appendString(out, *entry.audioFileName);
        }
        member("createdAt");
        appendString(out, formatDate(entry.createdAt));
        member("duration");
        // JSON has no NaN or infinity; writing one would make the whole index unreadable.
        out.append(QByteArray::number(std::isfinite(entry.duration) ? entry.duration : 0.0, 'g',
                                      QLocale::FloatingPointShortest));
        if (entry.errorMessage) {
            member("errorMessage");
            appendString(out, *entry.errorMessage);
        }
        member("id");
        appendString(out, InputHistoryEntry::idText(entry.id));
        if (entry.polishedText) {
            member("polishedText");
            appendString(out, *entry.polishedText);
        }
        if (entry.rawText) {
            member("rawText");
            appendString(out, *entry.rawText);
        }
        member("state");
        appendString(out, InputHistoryEntry::stateRawValue(entry.state));
        member("text");
        appendString(out, entry.text);
        out.append(i + 1 < entries.size() ? "\n    },\n" : "\n    }\n");
    }
    out.append("]\n");
    return out;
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
    // An offset may carry the instant out of the four-digit years the file can hold.
    const QDateTime utc = QDateTime(date, time, Qt::UTC).addSecs(-offsetSeconds);
    if (utc.date().year() < 1 || utc.date().year() > 9999) {
        return {};
    }
    return utc;
}

} // namespace HistoryIndex
