/*
 * Converts sections to and from their persisted strings; fromRawValue() compares against
 * rawValue(), so the spellings exist in one place.
 */
#include "app/AppSection.h"

namespace AppSections {

QString rawValue(AppSection section)
{
    switch (section) {
    case AppSection::History:
        return QStringLiteral("history");
    case AppSection::Vocabulary:
        return QStringLiteral("vocabulary");
    case AppSection::Settings:
        return QStringLiteral("settings");
    }
    return {};
}

std::optional<AppSection> fromRawValue(const QString& raw)
{
    // A section left out of this list would still be written but never read back.
    for (AppSection section : {AppSection::History, AppSection::Vocabulary, AppSection::Settings}) {
        if (rawValue(section) == raw) {
            return section;
        }
    }
    return std::nullopt;
}

} // namespace AppSections
