#pragma once

#include <QString>
#include <optional>

// The main window's entries, in sidebar order. Raw values equal the names and are persisted.
enum class AppSection { History, Vocabulary, Settings };

namespace AppSections {
QString rawValue(AppSection section);
std::optional<AppSection> fromRawValue(const QString& raw);
} // namespace AppSections
