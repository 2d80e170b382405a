#include "ui/AppNavigation.h"

#include <QSettings>

AppNavigation::AppNavigation(QSettings& settings, QObject* parent)
    : QObject(parent)
    , m_settings(settings)
{
    const QString stored = m_settings.value(storageKey).toString();
    AppSection restored = AppSection::History;
    if (stored == AppSections::rawValue(AppSection::Vocabulary)) {
        restored = AppSection::Vocabulary;
    } else if (stored == AppSections::rawValue(AppSection::Settings)) {
        restored = AppSection::Settings;
    }
    setSelection(restored);
}

void AppNavigation::setSelection(std::optional<AppSection> selection)
{
    const bool changed = m_selection != selection;
    m_selection = selection;
    if (m_selection) {
        m_settings.setValue(storageKey, AppSections::rawValue(*m_selection));
        m_settings.sync();
    }
    if (changed) {
        Q_EMIT selectionChanged();
    }
}
