#include "config/AppConfig.h"

#include "config/SecretStore.h"
#include "config/SettingsFile.h"

#include <QUrl>
#include <utility>

namespace {

const QString keyResourceID = QStringLiteral("resourceID");
const QString keyEndpoint = QStringLiteral("endpoint");
const QString keyHotkey = QStringLiteral("hotkey");
const QString keyHotkeyBehaviorVersion = QStringLiteral("hotkeyBehaviorVersion");
const QString keyLanguage = QStringLiteral("language");
const QString keyCopyOnly = QStringLiteral("copyOnly");
const QString keyAutomaticResource = QStringLiteral("resourceAutomatic");
const QString keyRestoreClipboard = QStringLiteral("restoreClipboard");
const QString keyShowInterimInField = QStringLiteral("showInterimInField");
const QString keyLaunchAtLogin = QStringLiteral("launchAtLogin");
const QString keyArkModelID = QStringLiteral("arkModelID");
const QString keyMicrophoneSource = QStringLiteral("microphoneSource");
// Absent for the defaults (the API key; the automatic dialect choice), so a file from before they
// existed reads as it always did.
const QString keyCredentialKind = QStringLiteral("speechCredentialKind");
const QString keyRecognitionProtocol = QStringLiteral("recognitionProtocol");
// Absent for 暂停播放, the default.
const QString keyOtherAudio = QStringLiteral("otherAudioWhileRecording");
// The recording's own ends: its limit in minutes, the silence in seconds that ends a tapped one
// (0: off).
const QString keyRecordingLimitMinutes = QStringLiteral("recordingLimitMinutes");
const QString keySilenceAutoEndSeconds = QStringLiteral("silenceAutoEndSeconds");

QString protocolRawValue(RecognitionProtocol protocol)
{
    switch (protocol) {
    case RecognitionProtocol::event:
        return QStringLiteral("event");
    case RecognitionProtocol::sequence:
        return QStringLiteral("sequence");
    case RecognitionProtocol::automatic:
        break;
    }
    return QString();
}

RecognitionProtocol protocolFromRawValue(const QString& raw)
{
    if (raw == QLatin1String("event")) {
        return RecognitionProtocol::event;
    }
    if (raw == QLatin1String("sequence")) {
        return RecognitionProtocol::sequence;
    }
    return RecognitionProtocol::automatic;
}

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

// Whether the settings file already holds exactly this value under key. A value read back from the
// file is text while one set in this process keeps its type, so both are compared as the file
// writes them; anything unusual (a list, a missing key) counts as different and is written.
bool holds(const QSettings& settings, const QString& key, const QVariant& value)
{
    if (!settings.contains(key)) {
        return false;
    }
    const QVariant stored = settings.value(key);
    if (stored.metaType() == value.metaType()) {
        return stored == value;
    }
    return stored.metaType().id() == QMetaType::QString && stored.toString() == value.toString();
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
    m_savedHotkey = m_hotkey;

    m_language = m_settings.value(keyLanguage, defaultLanguage).toString();
    m_copyOnly = m_settings.value(keyCopyOnly, false).toBool();
    // Someone who typed another resource before the automatic choice existed keeps it fixed.
    m_automaticResource = m_settings.value(keyAutomaticResource, m_resourceID == defaultResourceID).toBool();
    m_restoreClipboard = m_settings.value(keyRestoreClipboard, false).toBool();
    m_showInterimInField = m_settings.value(keyShowInterimInField, true).toBool();
    m_launchAtLogin = m_settings.value(keyLaunchAtLogin, false).toBool();
    m_storedApiKey = m_secrets.read(SecretAccounts::doubaoAPIKey);
    m_storedArkAPIKey = m_secrets.read(SecretAccounts::arkAPIKey);
    m_apiKey = m_storedApiKey.value_or(QString());
    m_arkAPIKey = m_storedArkAPIKey.value_or(QString());
    m_arkModelID = m_settings.value(keyArkModelID, defaultArkModelID).toString();
    m_microphoneSource = m_settings.value(keyMicrophoneSource).toString();
    m_otherAudio =
        OtherAudioModes::fromRawValue(m_settings.value(keyOtherAudio).toString()).value_or(OtherAudioMode::Pause);
    m_recognitionProtocol = protocolFromRawValue(m_settings.value(keyRecognitionProtocol).toString());
    // Whatever the file says, the recording keeps a limit within range.
    m_recordingLimitMinutes = RecordingEndRule::clampLimitMinutes(
        m_settings.value(keyRecordingLimitMinutes, RecordingEndRule::defaultLimitMinutes).toInt());
    m_silenceAutoEndSeconds =
        RecordingEndRule::clampSilenceSeconds(m_settings.value(keySilenceAutoEndSeconds, 0).toInt());
    if (m_settings.value(keyCredentialKind).toString() == QLatin1String("appKey")) {
        m_credentialKind = SpeechCredentialKind::appKey;
        loadAppKeyCredentials();
    }
}

void AppConfig::loadAppKeyCredentials()
{
    if (m_appKeyCredentialsLoaded) {
        return;
    }
    m_appKeyCredentialsLoaded = true;
    m_storedAppID = m_secrets.read(SecretAccounts::doubaoAppID);
    m_storedAccessToken = m_secrets.read(SecretAccounts::doubaoAccessToken);
    // What was typed before the items were read stays.
    if (m_appID.isEmpty()) {
        setAppID(m_storedAppID.value_or(QString()));
    }
    if (m_accessToken.isEmpty()) {
        setAccessToken(m_storedAccessToken.value_or(QString()));
    }
}

void AppConfig::setApiKey(const QString& value)
{
    if (assign(m_apiKey, value)) {
        Q_EMIT apiKeyChanged();
    }
}

void AppConfig::setCredentialKind(SpeechCredentialKind value)
{
    if (value == SpeechCredentialKind::appKey) {
        loadAppKeyCredentials();
    }
    if (assign(m_credentialKind, value)) {
        Q_EMIT credentialKindChanged();
    }
}

void AppConfig::setAppID(const QString& value)
{
    if (assign(m_appID, value)) {
        Q_EMIT appIDChanged();
    }
}

void AppConfig::setAccessToken(const QString& value)
{
    if (assign(m_accessToken, value)) {
        Q_EMIT accessTokenChanged();
    }
}

void AppConfig::setRecognitionProtocol(RecognitionProtocol value)
{
    if (assign(m_recognitionProtocol, value)) {
        Q_EMIT recognitionProtocolChanged();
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

void AppConfig::setAutomaticResource(bool value)
{
    if (assign(m_automaticResource, value)) {
        Q_EMIT automaticResourceChanged();
    }
}

void AppConfig::setCopyOnly(bool value)
{
    if (assign(m_copyOnly, value)) {
        Q_EMIT copyOnlyChanged();
    }
}

void AppConfig::setRestoreClipboard(bool value)
{
    if (assign(m_restoreClipboard, value)) {
        Q_EMIT restoreClipboardChanged();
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

void AppConfig::setOtherAudio(OtherAudioMode value)
{
    if (assign(m_otherAudio, value)) {
        Q_EMIT otherAudioChanged();
    }
}

void AppConfig::setMicrophoneSource(const QString& value)
{
    if (assign(m_microphoneSource, value)) {
        Q_EMIT microphoneSourceChanged();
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
    if (m_credentialKind == SpeechCredentialKind::appKey) {
        return !trimmed(m_appID).isEmpty() && !trimmed(m_accessToken).isEmpty();
    }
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
    const QString appID = trimmed(m_appID);
    const QString accessToken = trimmed(m_accessToken);
    const bool appKey = m_credentialKind == SpeechCredentialKind::appKey;
    const QString resourceID = trimmed(m_resourceID);
    const QString endpoint = trimmed(m_endpoint);
    const QString arkAPIKey = trimmed(m_arkAPIKey);
    const QString arkModelID = trimmed(m_arkModelID);

    if (!appKey && apiKey.isEmpty()) {
        return ConfigError::MissingAPIKey;
    }
    if (appKey && appID.isEmpty()) {
        return ConfigError::MissingAppID;
    }
    if (appKey && accessToken.isEmpty()) {
        return ConfigError::MissingAccessToken;
    }
    if (resourceID.isEmpty()) {
        return ConfigError::MissingResourceID;
    }
    if (!isValidEndpoint(endpoint)) {
        return ConfigError::InvalidEndpoint;
    }

    const bool hadStoredKey = hasStoredSpeechCredentials();
    // Every press saves, so a key the keyring already holds is not written again: each write is
    // a Secret Service round trip. An item that is missing or unreadable is always written.
    // Only the chosen kind's items are written; the other kind's stay as they are.
    if (!appKey) {
        if (auto error = saveSecret(apiKey, SecretAccounts::doubaoAPIKey, m_storedApiKey)) {
            return *error;
        }
    } else {
        if (auto error = saveSecret(appID, SecretAccounts::doubaoAppID, m_storedAppID)) {
            return *error;
        }
        if (auto error = saveSecret(accessToken, SecretAccounts::doubaoAccessToken, m_storedAccessToken)) {
            return *error;
        }
    }
    // An empty Ark key is stored as an empty item, so clearing the field clears the keyring too.
    if (auto error = saveSecret(arkAPIKey, SecretAccounts::arkAPIKey, m_storedArkAPIKey)) {
        return *error;
    }

    if (appKey) {
        setAppID(appID);
        setAccessToken(accessToken);
    } else {
        setApiKey(apiKey);
    }
    setArkAPIKey(arkAPIKey);
    setArkModelID(arkModelID.isEmpty() ? defaultArkModelID : arkModelID);
    setResourceID(resourceID);
    setEndpoint(endpoint);

    const std::pair<QString, QVariant> values[] = {
        {keyResourceID, m_resourceID},
        {keyEndpoint, m_endpoint},
        {keyHotkey, HotkeyChoices::rawValue(m_hotkey)},
        {keyLanguage, m_language},
        {keyCopyOnly, m_copyOnly},
        {keyAutomaticResource, m_automaticResource},
        {keyRestoreClipboard, m_restoreClipboard},
        {keyShowInterimInField, m_showInterimInField},
        {keyLaunchAtLogin, m_launchAtLogin},
        {keyArkModelID, m_arkModelID},
    };
    // Only a change is written, and the file is rewritten only then: an unchanged save touches
    // nothing on disk.
    bool changed = false;
    for (const auto& [key, value] : values) {
        if (!holds(m_settings, key, value)) {
            m_settings.setValue(key, value);
            changed = true;
        }
    }
    // The system default is the absence of a choice: the key goes rather than holding "".
    if (m_microphoneSource.isEmpty()) {
        if (m_settings.contains(keyMicrophoneSource)) {
            m_settings.remove(keyMicrophoneSource);
            changed = true;
        }
    } else if (!holds(m_settings, keyMicrophoneSource, m_microphoneSource)) {
        m_settings.setValue(keyMicrophoneSource, m_microphoneSource);
        changed = true;
    }
    const std::pair<QString, QString> optionalValues[] = {
        {keyCredentialKind, appKey ? QStringLiteral("appKey") : QString()},
        {keyRecognitionProtocol, protocolRawValue(m_recognitionProtocol)},
        {keyOtherAudio, m_otherAudio == OtherAudioMode::Pause ? QString() : OtherAudioModes::rawValue(m_otherAudio)},
    };
    for (const auto& [key, value] : optionalValues) {
        if (value.isEmpty() ? m_settings.contains(key) : !holds(m_settings, key, value)) {
            if (value.isEmpty()) {
                m_settings.remove(key);
            } else {
                m_settings.setValue(key, value);
            }
            changed = true;
        }
    }
    const std::pair<QString, int> recordingEnds[] = {
        {keyRecordingLimitMinutes, m_recordingLimitMinutes},
        {keySilenceAutoEndSeconds, m_silenceAutoEndSeconds},
    };
    for (const auto& [key, value] : recordingEnds) {
        if (!holds(m_settings, key, value)) {
            m_settings.setValue(key, value);
            changed = true;
        }
    }
    if (changed) {
        SettingsFile::sync(m_settings);
    }
    // Every press saves: only a save that changes what the texts name is announced.
    if (std::exchange(m_savedHotkey, m_hotkey) != m_hotkey || hadStoredKey != hasStoredSpeechCredentials()) {
        Q_EMIT savedChanged();
    }
    return std::monostate{};
}

std::optional<KeychainError> AppConfig::saveSecret(const QString& value, const QString& account,
                                                   std::optional<QString>& stored)
{
    if (stored == value) {
        return std::nullopt;
    }
    if (auto error = m_secrets.save(value, account)) {
        return error;
    }
    stored = value;
    return std::nullopt;
}

bool AppConfig::hasStoredSpeechCredentials() const
{
    const auto stored = [](const std::optional<QString>& item) { return item && !item->trimmed().isEmpty(); };
    if (m_credentialKind == SpeechCredentialKind::appKey) {
        return stored(m_storedAppID) && stored(m_storedAccessToken);
    }
    return stored(m_storedApiKey);
}

void AppConfig::setRecordingLimitMinutes(int minutes)
{
    if (assign(m_recordingLimitMinutes, RecordingEndRule::clampLimitMinutes(minutes))) {
        Q_EMIT recordingEndsChanged();
    }
}

void AppConfig::setSilenceAutoEndSeconds(int seconds)
{
    if (assign(m_silenceAutoEndSeconds, RecordingEndRule::clampSilenceSeconds(seconds))) {
        Q_EMIT recordingEndsChanged();
    }
}

std::chrono::milliseconds AppConfig::recordingLimit() const
{
    return std::chrono::minutes(m_recordingLimitMinutes);
}

std::optional<std::chrono::milliseconds> AppConfig::silenceAutoEnd() const
{
    if (m_silenceAutoEndSeconds == 0) {
        return std::nullopt;
    }
    return std::chrono::seconds(m_silenceAutoEndSeconds);
}
