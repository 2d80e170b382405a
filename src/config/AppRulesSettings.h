#pragma once

#include "app/AppRules.h"

#include <QObject>
#include <QStringList>

class QSettings;

// The per-application rules table as the user keeps it: in the shared settings file, written as
// soon as it changes. Nothing stored means the built-in rules; a stored table that is damaged or
// edited by hand is read as far as it is valid (a value that cannot be read at all gives the
// built-in rules) and problem() says what was skipped.
class AppRulesSettings : public QObject, public AppRuleBook {
    Q_OBJECT
public:
    static constexpr int maxRecentApplications = 20;

    explicit AppRulesSettings(QSettings& settings, QObject* parent = nullptr);

    AppRules appRules() const override { return m_rules; }
    void noteWindow(const WindowIdentity& window) override;

    // Stores the table; refused (with the reason, in Chinese) when a rule's application is not a
    // valid name, is there twice, or the table is over its limit.
    std::optional<QString> setAppRules(const AppRules& rules);
    // Back to the built-in rules; nothing stored any more.
    void resetToDefaults();
    // What was wrong with the stored table when it was read; empty when nothing was.
    QString problem() const { return m_problem; }
    // The applications dictated into since the start, newest first.
    QStringList recentApplications() const { return m_recent; }

Q_SIGNALS:
    void appRulesChanged();

private:
    QSettings& m_settings;
    AppRules m_rules;
    QString m_problem;
    QStringList m_recent;
};
