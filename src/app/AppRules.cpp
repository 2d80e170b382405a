/*
 * Looks up how text is pasted and shaped for a window class, and converts the rule table to and
 * from its stored JSON. Built-in rules come from defaults(), while a stored table passes through
 * fromJson(), which puts application names through applicationError() and paste keys through
 * AppRuleKeys. Both build a plain list that ruleFor() scans in order. toJson() and fromJson()
 * share the key constants below, so the two must change together.
 */
#include "app/AppRules.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <algorithm>

namespace {

// Spelled in lower case because defaults() leaves exactCase off for these: a window reporting
// "Konsole" still finds "konsole" in the second pass of ruleFor().
const QStringList terminalClasses{QStringLiteral("gnome-terminal"),
                                  QStringLiteral("gnome-terminal-server"),
                                  QStringLiteral("org.gnome.terminal"),
                                  QStringLiteral("org.gnome.console"),
                                  QStringLiteral("kgx"),
                                  QStringLiteral("konsole"),
                                  QStringLiteral("xfce4-terminal"),
                                  QStringLiteral("tilix"),
                                  QStringLiteral("com.gexperts.tilix"),
                                  QStringLiteral("terminator"),
                                  QStringLiteral("kitty"),
                                  QStringLiteral("alacritty"),
                                  QStringLiteral("foot"),
                                  QStringLiteral("footclient"),
                                  QStringLiteral("wezterm"),
                                  QStringLiteral("org.wezfurlong.wezterm"),
                                  QStringLiteral("mate-terminal"),
                                  QStringLiteral("lxterminal"),
                                  QStringLiteral("qterminal"),
                                  QStringLiteral("terminology"),
                                  QStringLiteral("guake"),
                                  QStringLiteral("tilda"),
                                  QStringLiteral("sakura"),
                                  QStringLiteral("st"),
                                  QStringLiteral("st-256color"),
                                  QStringLiteral("termite"),
                                  QStringLiteral("ptyxis"),
                                  QStringLiteral("org.gnome.ptyxis"),
                                  QStringLiteral("yakuake"),
                                  QStringLiteral("deepin-terminal"),
                                  QStringLiteral("io.elementary.terminal")};

// Explicit ASCII ranges, since QChar::isLetter() would also admit Han and accented letters. Spaces
// pass here; applicationError() rejects them at either end.
bool allowedInName(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'.' || u == u'_' ||
           u == u'-' || u == u'+' || u == u' ';
}

// These names are in tables already saved. Renaming a flag's key makes fromJson() fall back to its
// default, and renaming "app" makes it skip every stored rule.
const QString keyApp = QStringLiteral("app");
const QString keyPaste = QStringLiteral("paste");
const QString keyHalfWidth = QStringLiteral("halfWidth");
const QString keySpace = QStringLiteral("spaceHanLatin");
const QString keyPolish = QStringLiteral("polish");
const QString keyRemote = QStringLiteral("remoteDesktop");
const QString keyExact = QStringLiteral("exactCase");

} // namespace

namespace AppRuleKeys {

// Auto leaves the switch and shares the final return, so the function yields a key even for a
// value outside the enumeration. With no default label, compilers can warn when a new enumerator
// is not handled.
QString pasteKeys(AppRule::PasteKeys keys)
{
    switch (keys) {
    case AppRule::PasteKeys::CtrlV:
        return QStringLiteral("ctrl-v");
    case AppRule::PasteKeys::CtrlShiftV:
        return QStringLiteral("ctrl-shift-v");
    case AppRule::PasteKeys::CopyOnly:
        return QStringLiteral("copy-only");
    case AppRule::PasteKeys::Auto:
        break;
    }
    return QStringLiteral("auto");
}

// Inverts pasteKeys() by trying each enumerator, which keeps the spellings in one place. A new
// enumerator must join this list too, or its saved key would read back as unknown. The comparison
// is case-sensitive: "Ctrl-V" gives nothing.
std::optional<AppRule::PasteKeys> pasteKeysFrom(const QString& key)
{
    for (const AppRule::PasteKeys keys : {AppRule::PasteKeys::Auto, AppRule::PasteKeys::CtrlV,
                                          AppRule::PasteKeys::CtrlShiftV, AppRule::PasteKeys::CopyOnly}) {
        if (key == pasteKeys(keys)) {
            return keys;
        }
    }
    return std::nullopt;
}

} // namespace AppRuleKeys

AppRules AppRules::defaults()
{
    QList<AppRule> rules;
    AppRule remote;
    remote.application = QStringLiteral("ToDesk");
    remote.remoteDesktop = true;
    // A window class "todesk" therefore does not get this rule and ends with the plain one.
    remote.exactCase = true;
    rules.append(remote);
    for (const QString& terminal : terminalClasses) {
        AppRule rule;
        rule.application = terminal;
        rule.pasteKeys = AppRule::PasteKeys::CtrlShiftV;
        rules.append(rule);
    }
    return AppRules(std::move(rules));
}

// Two passes make the result independent of table order when names differ only in case: with rules
// "Foot" and then "foot", a window "foot" gets the second, though the first would also match
// loosely.
AppRule AppRules::ruleFor(const QString& windowClass) const
{
    // An unidentified window gets the plain rule even if the table holds a rule whose application
    // is empty.
    if (windowClass.isEmpty()) {
        return {};
    }
    for (const AppRule& rule : m_rules) {
        if (rule.application == windowClass) {
            return rule;
        }
    }
    for (const AppRule& rule : m_rules) {
        if (!rule.exactCase && rule.application.compare(windowClass, Qt::CaseInsensitive) == 0) {
            return rule;
        }
    }
    return {};
}

// Returns the message to show, so a value means rejection. Blank names are tested first: 101
// spaces are reported as missing, not as too long. The length counts UTF-16 units before trimming.
std::optional<QString> AppRules::applicationError(const QString& name)
{
    if (name.trimmed().isEmpty()) {
        return QStringLiteral("请填写应用的窗口类名或 app id。");
    }
    if (name.size() > maxApplicationLength) {
        return QStringLiteral("应用名称最长 %1 个字符。").arg(maxApplicationLength);
    }
    // The trim comparison catches outer spaces, which allowedInName() lets through: " foot" fails,
    // "my app" passes.
    if (name != name.trimmed() || !std::all_of(name.cbegin(), name.cend(), allowedInName)) {
        return QStringLiteral("应用名称只能包含英文字母、数字和 . _ - + 以及中间的空格。");
    }
    return std::nullopt;
}

QByteArray AppRules::toJson() const
{
    QJsonArray array;
    for (const AppRule& rule : m_rules) {
        QJsonObject object{{keyApp, rule.application},
                           {keyPaste, AppRuleKeys::pasteKeys(rule.pasteKeys)},
                           {keyHalfWidth, rule.punctuation == AppRule::Punctuation::HalfWidth},
                           {keySpace, rule.spaceHanLatin},
                           {keyPolish, rule.polish}};
        // Written only when set; fromJson() reads a missing flag as false, so the round trip keeps
        // the value.
        if (rule.remoteDesktop) {
            object.insert(keyRemote, true);
        }
        if (rule.exactCase) {
            object.insert(keyExact, true);
        }
        array.append(object);
    }
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

std::optional<AppRules> AppRules::fromJson(const QByteArray& json, QString* problem)
{
    // Keeps only the first problem, and only if the caller's string starts empty. A table can be
    // returned with a problem noted, so the text alone does not mean failure.
    const auto note = [problem](const QString& text) {
        if (problem != nullptr && problem->isEmpty()) {
            *problem = text;
        }
    };
    // Checked before parsing, so an oversized document costs no parse work. Exactly 65536 bytes
    // still pass.
    if (json.size() > maxStoredBytes) {
        note(QStringLiteral("over %1 bytes").arg(maxStoredBytes));
        return std::nullopt;
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    // Empty input is a parse error and gives nothing, whereas "[]" is a valid table without rules.
    if (error.error != QJsonParseError::NoError || !document.isArray()) {
        note(error.error != QJsonParseError::NoError ? error.errorString() : QStringLiteral("not a list"));
        return std::nullopt;
    }
    QList<AppRule> rules;
    QSet<QString> seen;
    const QJsonArray array = document.array();
    for (const QJsonValue& value : array) {
        // Counts accepted rules, so skipped entries use up no room. Rules already read are kept
        // when the limit ends the loop.
        if (rules.size() >= maxRules) {
            note(QStringLiteral("more than %1 rules").arg(maxRules));
            break;
        }
        // An element that is not an object becomes an empty one, its application reads as "", and
        // the check below skips it.
        const QJsonObject object = value.toObject();
        const QString application = object.value(keyApp).toString();
        // The first rule for a name wins. Names are compared with case, so "Foot" and "foot" can
        // both stay, as the exact pass of ruleFor() expects.
        if (applicationError(application) || seen.contains(application)) {
            note(QStringLiteral("a rule without a valid or with a repeated application skipped"));
            continue;
        }
        const QJsonValue pasteValue = object.value(keyPaste);
        // A missing key means Auto without a note. A present value that is not a string converts
        // to "", matches no key, and is noted as unknown.
        const std::optional<AppRule::PasteKeys> paste =
            pasteValue.isUndefined() ? AppRule::PasteKeys::Auto : AppRuleKeys::pasteKeysFrom(pasteValue.toString());
        if (!paste) {
            note(QStringLiteral("unknown paste keys for %1 read as auto").arg(application));
        }
        // Accepts only JSON booleans: 1 or "true" counts as absent. The fallbacks below repeat
        // AppRule's own defaults, so polish stays on unless the table says false.
        const auto flag = [&object](const QString& key, bool fallback) {
            const QJsonValue v = object.value(key);
            return v.isBool() ? v.toBool() : fallback;
        };
        AppRule rule;
        rule.application = application;
        rule.pasteKeys = paste.value_or(AppRule::PasteKeys::Auto);
        rule.punctuation =
            flag(keyHalfWidth, false) ? AppRule::Punctuation::HalfWidth : AppRule::Punctuation::FullWidth;
        rule.spaceHanLatin = flag(keySpace, false);
        rule.polish = flag(keyPolish, true);
        rule.remoteDesktop = flag(keyRemote, false);
        rule.exactCase = flag(keyExact, false);
        seen.insert(application);
        rules.append(rule);
    }
    return AppRules(std::move(rules));
}
