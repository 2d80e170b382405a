#pragma once

#include "app/AppSection.h"

#include <QObject>
#include <optional>

class QSettings;

// The main window's sidebar selection. Every assigned section is written to the settings file at
// once, so the window reopens on the last entry; an absent selection writes nothing.
class AppNavigation : public QObject {
    Q_OBJECT
public:
    static inline const QString storageKey = QStringLiteral("mainWindowSection");

    // Restores the stored selection: "vocabulary" and "settings" map to their sections, anything
    // else (nothing stored included) to history, and the result is written back straight away.
    explicit AppNavigation(QSettings& settings, QObject* parent = nullptr);

    std::optional<AppSection> selection() const { return m_selection; }
    void setSelection(std::optional<AppSection> selection);

Q_SIGNALS:
    void selectionChanged();

private:
    QSettings& m_settings;
    std::optional<AppSection> m_selection;
};
