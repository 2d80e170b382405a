#pragma once

#include "history/InputHistoryEntry.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

// The "history.json" format: a pretty-printed JSON array of records, members sorted by key.
namespace HistoryIndex {

QByteArray encode(const QList<InputHistoryEntry>& entries);

// All or nothing: every element must be a complete record, otherwise nothing is returned and
// *error says why.
std::optional<QList<InputHistoryEntry>> decode(const QByteArray& data, QString* error = nullptr);

// "2026-03-05T08:15:30Z": UTC, whole seconds.
QString formatDate(const QDateTime& dateTime);
// An internet date-time without fractional seconds ("Z" or a "+hh:mm" offset); invalid otherwise.
QDateTime parseDate(QStringView text);

} // namespace HistoryIndex
