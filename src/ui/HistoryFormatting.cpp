#include "ui/HistoryFormatting.h"

#include <QRegularExpression>
#include <cmath>

namespace HistoryFormatting {

QString displayText(const InputHistoryEntry& entry)
{
    if (!entry.text.isEmpty()) {
        return entry.text;
    }
    switch (entry.state) {
    case InputHistoryEntry::State::Recognizing:
        return QStringLiteral("正在识别…");
    case InputHistoryEntry::State::Completed:
        return QStringLiteral("未识别到文字");
    case InputHistoryEntry::State::Failed:
        return QStringLiteral("这条录音没有识别出文字，原始录音仍已保存。");
    }
    return {};
}

QString durationText(double seconds)
{
    // A damaged index may hold anything; keep the arithmetic inside 64-bit integers.
    const double rounded = std::isfinite(seconds) ? std::round(seconds) : 0.0;
    const qint64 total = rounded <= 0 ? 0 : static_cast<qint64>(std::min(rounded, 9.0e15));
    return QStringLiteral("%1:%2").arg(total / 60).arg(total % 60, 2, 10, QLatin1Char('0'));
}

QString createdAtText(const QDateTime& createdAt, const QLocale& locale)
{
    // The locale's long date without the weekday and with the short month name.
    QString dateFormat = locale.dateFormat(QLocale::LongFormat);
    static const QRegularExpression weekday(QStringLiteral("\\s*dddd[,，]?\\s*"));
    dateFormat.remove(weekday);
    dateFormat.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    // The locale's short time with seconds added.
    QString timeFormat = locale.timeFormat(QLocale::ShortFormat);
    if (!timeFormat.contains(QStringLiteral("ss"))) {
        static const QRegularExpression minutes(QStringLiteral("mm"));
        timeFormat.replace(minutes, QStringLiteral("mm:ss"));
    }
    const QDateTime local = createdAt.toLocalTime();
    return locale.toString(local.date(), dateFormat.trimmed()) + QLatin1Char(' ') +
           locale.toString(local.time(), timeFormat);
}

bool showsRawText(const InputHistoryEntry& entry)
{
    return entry.rawText.has_value() && !entry.rawText->isEmpty() && *entry.rawText != entry.text;
}

} // namespace HistoryFormatting
