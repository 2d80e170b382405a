#pragma once

#include "app/ActiveWindowClass.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

// How dictated text goes into one application: which keys paste it, and how the text is shaped.
struct AppRule {
    // 自动: Ctrl+V, or Ctrl+Shift+V where the desktop says the focused widget is a terminal.
    enum class PasteKeys { Auto, CtrlV, CtrlShiftV, CopyOnly };
    enum class Punctuation { FullWidth, HalfWidth };

    // The window class (X11) or app id (Wayland) the rule is for; empty for "any other window".
    QString application;
    PasteKeys pasteKeys = PasteKeys::Auto;
    Punctuation punctuation = Punctuation::FullWidth;
    bool spaceHanLatin = false;
    bool polish = true;
    // A remote-desktop client: the paste waits until the client has forwarded the new clipboard.
    bool remoteDesktop = false;
    // Matched only in exactly this case (a class that differs in case is another program).
    bool exactCase = false;

    bool operator==(const AppRule&) const = default;
};

// The table of rules; a window without one of its own gets the plain rule (AppRule{}).
class AppRules {
public:
    static constexpr int maxRules = 200;
    static constexpr int maxApplicationLength = 100;
    // The stored table is never read past this size.
    static constexpr qsizetype maxStoredBytes = 64 * 1024;

    AppRules() = default;
    explicit AppRules(QList<AppRule> rules)
        : m_rules(std::move(rules))
    {
    }

    // The terminals (Ctrl+Shift+V) and the remote-desktop client (the longer wait before the paste).
    static AppRules defaults();

    const QList<AppRule>& rules() const { return m_rules; }
    // An exact match first, then one that differs only in case (unless the rule forbids that).
    AppRule ruleFor(const QString& windowClass) const;

    // Why a typed application name cannot be a rule's; nothing when it can.
    static std::optional<QString> applicationError(const QString& name);

    QByteArray toJson() const;
    // The stored table, read safely: anything that is not a valid rule is skipped and noted in
    // problem; a document that cannot be read at all gives nothing.
    static std::optional<AppRules> fromJson(const QByteArray& json, QString* problem = nullptr);

    bool operator==(const AppRules&) const = default;

private:
    QList<AppRule> m_rules;
};

namespace AppRuleKeys {
QString pasteKeys(AppRule::PasteKeys keys);
std::optional<AppRule::PasteKeys> pasteKeysFrom(const QString& key);
} // namespace AppRuleKeys

// Where the inserter and the pipeline read the rule for a window from; filled from the settings.
class AppRuleBook {
public:
    virtual ~AppRuleBook() = default;
    virtual AppRules appRules() const = 0;
    // A dictation went into this window: the settings page offers it when a rule is added.
    virtual void noteWindow(const WindowIdentity& window) { static_cast<void>(window); }
    AppRule ruleFor(const WindowIdentity& window) const { return appRules().ruleFor(window.windowClass); }
};
