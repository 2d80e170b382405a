#pragma once

#include "history/InputHistoryEntry.h"

#include <QString>
#include <QStringList>

// The texts a history card derives from its record.
namespace HistoryFormatting {

// The record's text, or a fallback by state when it has none.
QString displayText(const InputHistoryEntry& entry);
// Whole seconds, halves rounded away from zero, as "m:ss"; negative lengths count as 0.
QString durationText(double seconds);
// The creation time in local time, written the Chinese way whatever the process locale, e.g.
// "2026年12月16日 17:54:08": the interface is Chinese, so its dates are too.
QString createdAtText(const QDateTime& createdAt);
// One line per step timing the record has, e.g. "按键→首段音频 12 毫秒"; empty when it has none.
QStringList latencyTexts(const DictationLatency& latency);
// True when polishing changed the text, so the raw recognition is worth showing.
bool showsRawText(const InputHistoryEntry& entry);

} // namespace HistoryFormatting
