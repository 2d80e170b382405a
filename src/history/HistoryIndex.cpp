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
    // The caller must have checked the length, since text[pos + i] is read without a range test.
    // Comparing against '0' to '9' refuses signs, spaces and the digits of other scripts, so -1
    // can't be mistaken for a value that was read. "08" gives 0, then 0 * 10 + 8 = 8.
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

char* writeHex4(char* cursor, char16_t unit)
{
    static const char digits[] = "0123456789abcdef";
    *cursor++ = '\\';
    *cursor++ = 'u';
    for (int shift = 12; shift >= 0; shift -= 4) {
        *cursor++ = digits[(unit >> shift) & 0xf];
    }
    return cursor;
}

// A JSON string literal in UTF-8. A lone surrogate (which the parser accepts as an escape) is
// written back as the same escape, so whatever was read is written unchanged.
void appendString(QByteArray& out, QStringView text)
{
    // Room for the worst case is made once, so the writes below need no bounds checks: three units
    // get 2 + 18 = 20 bytes, and "abc" uses 5 of them. A new branch must not write more than six
    // bytes per unit.
    const qsizetype start = out.size();
    const qsizetype size = text.size();
    out.resize(start + 2 + size * 6); // the longest form of one UTF-16 unit is a six-byte escape
    // Taken after the resize, which may move the buffer.
    char* cursor = out.data() + start;
    *cursor++ = '"';
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = text[i].unicode();
        if (c < 0x80) {
            if (c >= 0x20 && c != u'"' && c != u'\\') {
                *cursor++ = static_cast<char>(c);
                continue;
            }
            char escape = 0;
            switch (c) {
            case u'"':
                escape = '"';
                break;
            case u'\\':
                escape = '\\';
                break;
            case u'\b':
                escape = 'b';
                break;
            case u'\f':
                escape = 'f';
                break;
            case u'\n':
                escape = 'n';
                break;
            case u'\r':
                escape = 'r';
                break;
            case u'\t':
                escape = 't';
                break;
            default:
                break;
            }
            if (escape) {
                *cursor++ = '\\';
                *cursor++ = escape;
            } else {
                cursor = writeHex4(cursor, c);
            }
        } else if (c < 0x800) {
            *cursor++ = static_cast<char>(0xc0 | (c >> 6));
            *cursor++ = static_cast<char>(0x80 | (c & 0x3f));
        } else if (QChar::isHighSurrogate(c) && i + 1 < size && QChar::isLowSurrogate(text[i + 1].unicode())) {
            // A pair is joined into one code point and takes four bytes: D83D DE00 is U+1F600,
            // written F0 9F 98 80.
            const char32_t scalar = QChar::surrogateToUcs4(c, text[i + 1].unicode());
            // The low half is used up here; without this step the next round would write it again
            // as a lone surrogate.
            ++i;
            *cursor++ = static_cast<char>(0xf0 | (scalar >> 18));
            *cursor++ = static_cast<char>(0x80 | ((scalar >> 12) & 0x3f));
            *cursor++ = static_cast<char>(0x80 | ((scalar >> 6) & 0x3f));
            *cursor++ = static_cast<char>(0x80 | (scalar & 0x3f));
        } else if (QChar::isSurrogate(c)) {
            // Three plain bytes for a surrogate would not be valid UTF-8, so the escape is the
            // only way to keep it.
            cursor = writeHex4(cursor, c);
        } else {
            *cursor++ = static_cast<char>(0xe0 | (c >> 12));
            *cursor++ = static_cast<char>(0x80 | ((c >> 6) & 0x3f));
            *cursor++ = static_cast<char>(0x80 | (c & 0x3f));
        }
    }
    *cursor++ = '"';
    // Cuts off the part of the worst-case room that was not used.
    out.truncate(cursor - out.constData());
}

// Fills the field from its last digit backwards, which pads with zeros: 7 in two digits becomes
// "07". The value must not be negative, and digits beyond the field width are dropped. The cursor
// is taken by reference and ends up behind the field.
void appendDigits(char*& cursor, int value, int digits)
{
    for (int i = digits - 1; i >= 0; --i) {
        cursor[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    cursor += digits;
}

// QDateTime::toString with a pattern is by far the slowest part of writing a large index.
void appendDate(QByteArray& out, const QDateTime& dateTime)
{
    const QDateTime utc = dateTime.toUTC();
    const QDate date = utc.date();
    const QTime time = utc.time();
    // The fixed layout below has four year digits, so other years and invalid dates take the
    // slower general route.
    if (!date.isValid() || date.year() < 1 || date.year() > 9999) {
        out.append('"').append(HistoryIndex::formatDate(dateTime).toUtf8()).append('"');
        return;
    }
    // Exactly the 20 characters of the date and two quotes. There is no terminating zero, so the
    // append passes the length.
    char buffer[22];
    char* cursor = buffer;
    *cursor++ = '"';
    appendDigits(cursor, date.year(), 4);
    *cursor++ = '-';
    appendDigits(cursor, date.month(), 2);
    *cursor++ = '-';
    appendDigits(cursor, date.day(), 2);
    *cursor++ = 'T';
    appendDigits(cursor, time.hour(), 2);
    *cursor++ = ':';
    appendDigits(cursor, time.minute(), 2);
    *cursor++ = ':';
    appendDigits(cursor, time.second(), 2);
    *cursor++ = 'Z';
    *cursor++ = '"';
    out.append(buffer, cursor - buffer);
}

void appendId(QByteArray& out, const QUuid& id)
{
    static const char digits[] = "0123456789ABCDEF";
    // The bytes come in the order of the usual text form, so dashes before bytes 4, 6, 8 and 10
    // give groups of 8-4-4-4-12 digits: 36 characters, 38 with the quotes.
    const QByteArray bytes = id.toRfc4122();
    char buffer[38];
    char* cursor = buffer;
    *cursor++ = '"';
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            *cursor++ = '-';
        }
        const auto byte = static_cast<unsigned char>(bytes[i]);
        *cursor++ = digits[byte >> 4];
        *cursor++ = digits[byte & 0xf];
    }
    *cursor++ = '"';
    out.append(buffer, cursor - buffer);
}

// The step timings as a nested object, members in key order, absent ones left out.
void appendLatency(QByteArray& out, const DictationLatency& latency)
{
    // The order of this table is the order in the output, so a new figure has to go in at its
    // sorted place.
    const std::pair<const char*, const std::optional<qint64>*> figures[] = {
        {"pasteMs", &latency.pasteMs},
        {"polishMs", &latency.polishMs},
        {"pressToFirstAudioMs", &latency.pressToFirstAudioMs},
        {"releaseToFinalMs", &latency.releaseToFinalMs},
    };
    out.append("{");
    bool first = true;
    for (const auto& [key, value] : figures) {
        // Tests whether the figure is present, not its value: a measured 0 is written.
        if (!*value) {
            continue;
        }
        out.append(first ? "\n" : ",\n");
        first = false;
        out.append("            \"").append(key).append("\": ").append(QByteArray::number(**value));
    }
    out.append("\n        }");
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
        appendDate(out, entry.createdAt);
        member("duration");
        // JSON has no NaN or infinity; writing one would make the whole index unreadable.
        out.append(QByteArray::number(std::isfinite(entry.duration) ? entry.duration : 0.0, 'g',
                                      QLocale::FloatingPointShortest));
        if (entry.endedBy) {
            member("endedBy");
            appendString(out, RecordingEndCauses::rawValue(*entry.endedBy));
        }
        if (entry.errorMessage) {
            member("errorMessage");
            appendString(out, *entry.errorMessage);
        }
        member("id");
        appendId(out, entry.id);
        if (!entry.latency.isEmpty()) {
            member("latency");
            appendLatency(out, entry.latency);
        }
        if (entry.polishedText) {
            member("polishedText");
            appendString(out, *entry.polishedText);
        }
        if (entry.rawText) {
            member("rawText");
            appendString(out, *entry.rawText);
        }
        if (entry.recognitionResource) {
            member("recognitionResource");
            appendString(out, *entry.recognitionResource);
        }
        if (entry.serviceLogID) {
            member("serviceLogID");
            appendString(out, *entry.serviceLogID);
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

// An empty array decodes to an empty list, which is a success and differs from std::nullopt.
// Records keep the order they have in the data; sorting is left to the caller. The error pointer
// may be null.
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
        // The first record that can't be read ends the whole decode, and its position, counted
        // from 0, goes into the message.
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
    // Fractions of a second are cut off, not rounded: 09:15:30.900 at +01:00 becomes 08:15:30Z.
    // appendDate writes the same form by hand, so the two must change together.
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
    // Stays 0 for the "Z" form.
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
        // Seconds ahead of UTC, so they are subtracted below: 09:15:30+01:00 gives 3600 and the
        // instant 08:15:30Z.
        offsetSeconds = (offsetHours * 3600 + offsetMinutes * 60) * (sign == u'-' ? -1 : 1);
    }
    // The digit checks let through month 13, 30 February or hour 24; the validity of the date and
    // time settles those.
    const QDate date(year, month, day);
    const QTime time(hour, minute, second);
    if (!date.isValid() || !time.isValid()) {
        return {};
    }
    // An offset may carry the instant out of the four-digit years the file can hold.
    const QDateTime utc = QDateTime(date, time, Qt::UTC).addSecs(-offsetSeconds);
    // 0001-01-01T00:30:00+01:00 is a valid local date, yet its UTC instant falls before year 1 and
    // is refused.
    if (utc.date().year() < 1 || utc.date().year() > 9999) {
        return {};
    }
    return utc;
}

} // namespace HistoryIndex
