#include "ui/HistoryFormatting.h"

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

QString createdAtText(const QDateTime& createdAt)
{
    const QDateTime local = createdAt.toLocalTime();
    const QDate date = local.date();
    const QTime time = local.time();
    return QStringLiteral("%1年%2月%3日 %4:%5:%6")
        .arg(date.year())
        .arg(date.month())
        .arg(date.day())
        .arg(time.hour(), 2, 10, QLatin1Char('0'))
        .arg(time.minute(), 2, 10, QLatin1Char('0'))
        .arg(time.second(), 2, 10, QLatin1Char('0'));
}

QStringList latencyTexts(const DictationLatency& latency)
{
    QStringList lines;
    const auto add = [&lines](const QString& label, const std::optional<qint64>& milliseconds) {
        if (milliseconds) {
            lines.append(QStringLiteral("%1：%2 毫秒").arg(label).arg(*milliseconds));
        }
    };
    // Each step named by what the user did and saw, not by the pipeline's stages.
    add(QStringLiteral("按下快捷键 → 开始录音"), latency.pressToFirstAudioMs);
    add(QStringLiteral("结束录音 → 识别出文字"), latency.releaseToFinalMs);
    add(QStringLiteral("轻度整理用时"), latency.polishMs);
    add(QStringLiteral("得到文字 → 粘贴进窗口"), latency.pasteMs);
    return lines;
}

bool showsRawText(const InputHistoryEntry& entry)
{
    return entry.rawText.has_value() && !entry.rawText->isEmpty() && *entry.rawText != entry.text;
}

} // namespace HistoryFormatting
