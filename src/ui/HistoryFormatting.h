#pragma once

#include "history/InputHistoryEntry.h"

#include <QLocale>
#include <QString>

// The texts a history card derives from its record.
namespace HistoryFormatting {

// The record's text, or a fallback by state when it has none.
QString displayText(const InputHistoryEntry& entry);
// Whole seconds, halves rounded away from zero, as "m:ss"; negative lengths count as 0.
QString durationText(double seconds);
// The creation time in the locale's abbreviated date and a time with seconds, in local time.
QString createdAtText(const QDateTime& createdAt, const QLocale& locale = QLocale());
// True when polishing changed the text, so the raw recognition is worth showing.
bool showsRawText(const InputHistoryEntry& entry);

} // namespace HistoryFormatting
