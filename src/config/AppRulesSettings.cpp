/*
 * Keeps the rule table in memory and mirrors it as JSON text in one settings value. The
 * constructor reads that value once. Later changes update m_rules first, then the value, then sync
 * the file, and emit appRulesChanged last, so a slot already sees the new table. The recent
 * applications stay in memory only.
 */
#include "config/AppRulesSettings.h"

#include "config/SettingsFile.h"

#include <QSet>
#include <QSettings>

namespace {

const QString keyAppRules = QStringLiteral("appRules");

} // namespace

AppRulesSettings::AppRulesSettings(QSettings& settings, QObject* parent)
    : QObject(parent)
    , m_settings(settings)
    , m_rules(AppRules::defaults())
{
    const QVariant stored = settings.value(keyAppRules);
    if (!stored.isValid()) {
        return;
    }
    const QString text = stored.toString();
    if (text.size() > AppRules::maxStoredBytes) {
        m_problem = QStringLiteral("over %1 bytes; the built-in rules are used").arg(AppRules::maxStoredBytes);
        return;
    }
    QString problem;
    if (const std::optional<AppRules> rules = AppRules::fromJson(text.toUtf8(), &problem)) {
        m_rules = *rules;
        m_problem = problem;
    } else {
        m_problem = problem + QStringLiteral("; the built-in rules are used");
    }
}

void AppRulesSettings::noteWindow(const WindowIdentity& window)
{
    // A name that no rule could carry is left out, so setAppRules accepts the name of each
    // application listed.
    if (window.windowClass.isEmpty() || AppRules::applicationError(window.windowClass)) {
        return;
    }
    // Removing first moves a repeat to the front: noting c in a, b, c gives c, a, b.
    m_recent.removeAll(window.windowClass);
    m_recent.prepend(window.windowClass);
    while (m_recent.size() > maxRecentApplications) {
        m_recent.removeLast();
    }
}

std::optional<QString> AppRulesSettings::setAppRules(const AppRules& rules)
{
    if (rules.rules().size() > AppRules::maxRules) {
        return QStringLiteral("最多 %1 条规则。").arg(AppRules::maxRules);
    }
    // The checks finish before anything is assigned, so a refused table leaves memory and file
    // untouched.
    QSet<QString> seen;
    for (const AppRule& rule : rules.rules()) {
        if (const std::optional<QString> error = AppRules::applicationError(rule.application)) {
            return error;
        }
        if (seen.contains(rule.application)) {
            return QStringLiteral("“%1”已有规则。").arg(rule.application);
        }
        seen.insert(rule.application);
    }
    // An equal table counts as success without a write or a signal.
    if (rules == m_rules) {
        return std::nullopt;
    }
    m_rules = rules;
    m_problem.clear();
    m_settings.setValue(keyAppRules, QString::fromUtf8(rules.toJson()));
    SettingsFile::sync(m_settings);
    Q_EMIT appRulesChanged();
    return std::nullopt;
}

void AppRulesSettings::resetToDefaults()
{
    m_rules = AppRules::defaults();
    m_problem.clear();
    // With the key gone, the next start takes the built-in rules.
    m_settings.remove(keyAppRules);
    SettingsFile::sync(m_settings);
    Q_EMIT appRulesChanged();
}
