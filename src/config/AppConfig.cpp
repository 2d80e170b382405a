#include "config/AppConfig.h"

#include "config/SecretStore.h"
#include "config/SettingsFile.h"

#include <QUrl>

namespace {

const QString keyResourceID = QStringLiteral("resourceID");
const QString keyEndpoint = QStringLiteral("endpoint");
const QString keyHotkey = QStringLiteral("hotkey");
const QString keyHotkeyBehaviorVersion = QStringLiteral("hotkeyBehaviorVersion");
const QString keyLanguage = QStringLiteral("language");
const QString keyCopyOnly = QStringLiteral("copyOnly");
const QString keyShowInterimInField = QStringLiteral("showInterimInField");
const QString keyLaunchAtLogin = QStringLiteral("launchAtLogin");
const QString keyArkModelID = QStringLiteral("arkModelID");

// QString::trimmed() strips exactly the Unicode white-space-and-line-break set: the separator
// categories plus tab, line feed, vertical tab, form feed, carriage return and U+0085.
QString trimmed(const QString& text)
{
    return text.trimmed();
}

// Only the scheme is checked, and as written: "WSS://…" is refused although URLs ignore case.
bool isValidEndpoint(const QString& endpoint)
{
    if (!endpoint.startsWith(QLatin1String("wss:"))) {
        return false;
    }
    const QUrl url(endpoint, QUrl::StrictMode);
    return url.isValid() && url.scheme() == QLatin1String("wss");
}

template <typename T> bool assign(T& member, const T& value)
{
    if (member == value) {
        return false;
    }
    member = value;
    return true;
}

} // namespace

AppConfig::AppConfig(QSettings& settings, SecretStore& secrets, QObject* parent)
    : QObject(parent)
    , m_settings(settings)
    , m_secrets(secrets)
{
    load();
}

void AppConfig::load()
{
    // A stored empty string is a value like any other; only a missing key takes the default.
    m_resourceID = m_settings.value(keyResourceID, defaultResourceID).toString();
    m_endpoint = m_settings.value(keyEndpoint, defaultEndpoint).toString();

    const int version = m_settings.value(keyHotkeyBehaviorVersion, 0).toInt();
    if (version > 2) {
        m_hotkey =
            HotkeyChoices::fromRawValue(m_settings.value(keyHotkey).toString()).value_or(HotkeyChoice::RightSuper);
    } else {
        // Everyone coming from an earlier hotkey behaviour starts again on the right ⌘ key, once.
        m_hotkey = HotkeyChoice::RightSuper;
        m_settings.setValue(keyHotkey, HotkeyChoices::rawValue(HotkeyChoice::RightSuper));
        m_settings.setValue(keyHotkeyBehaviorVersion, currentHotkeyBehaviorVersion);
        SettingsFile::sync(m_settings);
    }

    m_language = m_settings.value(keyLanguage, defaultLanguage).toString();
    m_copyOnly = m_settings.value(keyCopyOnly, false).toBool();
    m_showInterimInField = m_settings.value(keyShowInterimInField, true).toBool();
    m_launchAtLogin = m_settings.value(keyLaunchAtLogin, false).toBool();
    m_apiKey = m_secrets.read(SecretAccounts::doubaoAPIKey).value_or(QString());
    m_arkAPIKey = m_secrets.read(SecretAccounts::arkAPIKey).value_or(QString());
    m_arkModelID = m_settings.value(keyArkModelID, defaultArkModelID).toString();
}

void AppConfig::setApiKey(const QString& value)
{
    if (assign(m_apiKey, value)) {
        Q_EMIT apiKeyChanged();
    }
}

void AppConfig::setArkAPIKey(const QString& value)
{
    if (assign(m_arkAPIKey, value)) {
        Q_EMIT arkAPIKeyChanged();
    }
}

void AppConfig::setArkModelID(const QString& value)
{
    if (assign(m_arkModelID, value)) {
        Q_EMIT arkModelIDChanged();
    }
}

void AppConfig::setResourceID(const QString& value)
{
    if (assign(m_resourceID, value)) {
        Q_EMIT resourceIDChanged();
    }
}

void AppConfig::setEndpoint(const QString& value)
{
    if (assign(m_endpoint, value)) {
        Q_EMIT endpointChanged();
    }
}

void AppConfig::setHotkey(HotkeyChoice value)
{
    if (assign(m_hotkey, value)) {
        Q_EMIT hotkeyChanged();
    }
}

void AppConfig::setLanguage(const QString& value)
{
    if (assign(m_language, value)) {
        Q_EMIT languageChanged();
    }
}

void AppConfig::setCopyOnly(bool value)
{
    if (assign(m_copyOnly, value)) {
        Q_EMIT copyOnlyChanged();
    }
}

void AppConfig::setShowInterimInField(bool value)
{
    if (assign(m_showInterimInField, value)) {
        Q_EMIT showInterimInFieldChanged();
    }
}

void AppConfig::setLaunchAtLogin(bool value)
{
    if (assign(m_launchAtLogin, value)) {
        Q_EMIT launchAtLoginChanged();
    }
}

void AppConfig::setStatus(const StatusLine& status)
{
    if (assign(m_status, status)) {
        Q_EMIT statusMessageChanged();
    }
}

bool AppConfig::isConfigured() const
{
    return !trimmed(m_apiKey).isEmpty();
}

bool AppConfig::isPolishConfigured() const
{
    return !trimmed(m_arkAPIKey).isEmpty() && !trimmed(m_arkModelID).isEmpty();
}

ErrorDescription AppConfig::save()
{
    const auto result = saveReportingError();
    if (const auto* configError = std::get_if<ConfigError>(&result)) {
        return ConfigErrors::description(*configError);
    }
    if (const auto* keychainError = std::get_if<KeychainError>(&result)) {
        return keychainError->description();
    }
    return std::nullopt;
}

std::variant<std::monostate, ConfigError, KeychainError> AppConfig::saveReportingError()
{
    const QString apiKey = trimmed(m_apiKey);
    const QString resourceID = trimmed(m_resourceID);
    const QString endpoint = trimmed(m_endpoint);
    const QString arkAPIKey = trimmed(m_arkAPIKey);
    const QString arkModelID = trimmed(m_arkModelID);

    if (apiKey.isEmpty()) {
        return ConfigError::MissingAPIKey;
    }
    if (resourceID.isEmpty()) {
        return ConfigError::MissingResourceID;
    }
    if (!isValidEndpoint(endpoint)) {
        return ConfigError::InvalidEndpoint;
    }

    if (auto error = m_secrets.save(apiKey, SecretAccounts::doubaoAPIKey)) {
        return *error;
    }
    // An empty Ark key is stored as an empty item, so clearing the field clears the keyring too.
    if (auto error = m_secrets.save(arkAPIKey, SecretAccounts::arkAPIKey)) {
        return *error;
    }

    setApiKey(apiKey);
    setArkAPIKey(arkAPIKey);
    setArkModelID(arkModelID.isEmpty() ? defaultArkModelID : arkModelID);
    setResourceID(resourceID);
    setEndpoint(endpoint);

    m_settings.setValue(keyResourceID, m_resourceID);
    m_settings.setValue(keyEndpoint, m_endpoint);
    m_settings.setValue(keyHotkey, HotkeyChoices::rawValue(m_hotkey));
    m_settings.setValue(keyLanguage, m_language);
    m_settings.setValue(keyCopyOnly, m_copyOnly);
    m_settings.setValue(keyShowInterimInField, m_showInterimInField);
    m_settings.setValue(keyLaunchAtLogin, m_launchAtLogin);
    m_settings.setValue(keyArkModelID, m_arkModelID);
    SettingsFile::sync(m_settings);
    return std::monostate{};
}
