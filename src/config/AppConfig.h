#pragma once

#include "app/DictationSettings.h"
#include "app/HotkeyChoice.h"
#include "app/OtherAudioMode.h"
#include "app/RecordingEndRule.h"
#include "config/ConfigError.h"
#include "config/KeychainError.h"

#include <QObject>
#include <QSettings>
#include <QString>
#include <optional>
#include <variant>

class SecretStore;

// The application's one settings object. Properties are edited in place by the settings view
// and only persisted by save(); each setter emits its change signal only when the value changes.
// The service keys live in the secret store, everything else in the settings file. The older
// console's APP ID and access token are read from the secret store only once that kind of
// credentials is chosen, so a user of the API key sees no change.
class AppConfig : public QObject, public DictationSettings {
    Q_OBJECT
    Q_PROPERTY(QString apiKey READ apiKey WRITE setApiKey NOTIFY apiKeyChanged)
    Q_PROPERTY(QString appID READ appID WRITE setAppID NOTIFY appIDChanged)
    Q_PROPERTY(QString accessToken READ accessToken WRITE setAccessToken NOTIFY accessTokenChanged)
    Q_PROPERTY(QString arkAPIKey READ arkAPIKey WRITE setArkAPIKey NOTIFY arkAPIKeyChanged)
    Q_PROPERTY(QString arkModelID READ arkModelID WRITE setArkModelID NOTIFY arkModelIDChanged)
    Q_PROPERTY(QString resourceID READ resourceID WRITE setResourceID NOTIFY resourceIDChanged)
    Q_PROPERTY(QString endpoint READ endpoint WRITE setEndpoint NOTIFY endpointChanged)
    Q_PROPERTY(QString language READ language WRITE setLanguage NOTIFY languageChanged)
    Q_PROPERTY(bool copyOnly READ copyOnly WRITE setCopyOnly NOTIFY copyOnlyChanged)
    Q_PROPERTY(bool automaticResource READ automaticResource WRITE setAutomaticResource NOTIFY automaticResourceChanged)
    Q_PROPERTY(bool restoreClipboard READ restoreClipboard WRITE setRestoreClipboard NOTIFY restoreClipboardChanged)
    Q_PROPERTY(
        bool showInterimInField READ showInterimInField WRITE setShowInterimInField NOTIFY showInterimInFieldChanged)
    Q_PROPERTY(bool launchAtLogin READ launchAtLogin WRITE setLaunchAtLogin NOTIFY launchAtLoginChanged)
    Q_PROPERTY(QString microphoneSource READ microphoneSource WRITE setMicrophoneSource NOTIFY microphoneSourceChanged)
    Q_PROPERTY(QString statusMessage READ statusMessage NOTIFY statusMessageChanged)

public:
    static inline const QString defaultArkModelID = QStringLiteral("doubao-seed-2-1-lite-260915");
    static inline const QString defaultResourceID = QStringLiteral("volc.seedasr.sauc.duration");
    static inline const QString defaultEndpoint =
        QStringLiteral("wss://openspeech.bytedance.com/api/v3/sauc/bigmodel_async");
    static inline const QString defaultLanguage = QStringLiteral("zh-CN");
    // Bumped when the hotkey behaviour changed; older stored choices are reset once.
    static constexpr int currentHotkeyBehaviorVersion = 3;

    // Loads every setting (and may write the one-time hotkey migration). Never fails.
    AppConfig(QSettings& settings, SecretStore& secrets, QObject* parent = nullptr);

    QString apiKey() const override { return m_apiKey; }
    SpeechCredentialKind credentialKind() const override { return m_credentialKind; }
    QString appID() const override { return m_appID; }
    QString accessToken() const override { return m_accessToken; }
    RecognitionProtocol recognitionProtocol() const override { return m_recognitionProtocol; }
    QString arkAPIKey() const override { return m_arkAPIKey; }
    QString arkModelID() const override { return m_arkModelID; }
    QString resourceID() const override { return m_resourceID; }
    QString endpoint() const override { return m_endpoint; }
    HotkeyChoice hotkey() const override { return m_hotkey; }
    QString language() const override { return m_language; }
    bool copyOnly() const override { return m_copyOnly; }
    // 资源 ID 自动: the resource is chosen per dictation; resourceID is then only kept for 固定.
    bool automaticResource() const override { return m_automaticResource; }
    void setAutomaticResource(bool value);
    // After a paste, put back what the clipboard held before.
    bool restoreClipboard() const { return m_restoreClipboard; }
    bool showInterimInField() const override { return m_showInterimInField; }
    bool launchAtLogin() const { return m_launchAtLogin; }
    // The sound server's name of the microphone to record from; empty for the system default.
    QString microphoneSource() const { return m_microphoneSource; }
    StatusLine status() const override { return m_status; }
    // "录音时其他声音": what happens to other programs' sound while recording.
    OtherAudioMode otherAudio() const { return m_otherAudio; }
    void setOtherAudio(OtherAudioMode value);

    // "录音时长上限" in minutes (1–30) and "静音自动结束" in seconds (0 off, else 2–10); setters clamp.
    int recordingLimitMinutes() const { return m_recordingLimitMinutes; }
    int silenceAutoEndSeconds() const { return m_silenceAutoEndSeconds; }
    void setRecordingLimitMinutes(int minutes);
    void setSilenceAutoEndSeconds(int seconds);
    std::chrono::milliseconds recordingLimit() const override;
    std::optional<std::chrono::milliseconds> silenceAutoEnd() const override;

    void setApiKey(const QString& value);
    // Choosing the APP ID kind reads its two items from the secret store the first time.
    void setCredentialKind(SpeechCredentialKind value);
    void setAppID(const QString& value);
    void setAccessToken(const QString& value);
    void setRecognitionProtocol(RecognitionProtocol value);
    void setArkAPIKey(const QString& value);
    void setArkModelID(const QString& value);
    void setResourceID(const QString& value);
    void setEndpoint(const QString& value);
    void setHotkey(HotkeyChoice value);
    void setLanguage(const QString& value);
    void setCopyOnly(bool value);
    void setRestoreClipboard(bool value);
    void setShowInterimInField(bool value);
    void setLaunchAtLogin(bool value);
    void setMicrophoneSource(const QString& value);
    void setStatus(const StatusLine& status) override;

    // The speech-service key, trimmed, is not empty.
    bool isConfigured() const override;
    // The hotkey as last loaded or saved: the one the listener uses, and the one texts name. The
    // picker edits hotkey() until the next save.
    HotkeyChoice savedHotkey() const { return m_savedHotkey; }
    // The secret store holds a speech-service key; false on a first run, before anything was saved.
    // The keyring holds the speech credentials of the chosen kind (the first run is over).
    bool hasStoredSpeechCredentials() const;
    // The Ark key and the model id, each trimmed, are not empty.
    bool isPolishConfigured() const override;

    // Validates, stores both keys in the secret store and the rest in the settings file, and
    // takes the trimmed values into the properties. Only what differs from what is stored is
    // written, so a save with nothing changed makes no keyring call and leaves the file alone. Answers the user message
    // on failure.
    ErrorDescription save() override;
    // The same, with the error itself: a ConfigError from validation or the secret store's
    // KeychainError. Nothing is written after the first failure.
    std::variant<std::monostate, ConfigError, KeychainError> saveReportingError();

Q_SIGNALS:
    void apiKeyChanged();
    void credentialKindChanged();
    void appIDChanged();
    void accessTokenChanged();
    void recognitionProtocolChanged();
    void arkAPIKeyChanged();
    void arkModelIDChanged();
    void resourceIDChanged();
    void endpointChanged();
    void hotkeyChanged();
    void languageChanged();
    void copyOnlyChanged();
    void automaticResourceChanged();
    void restoreClipboardChanged();
    void showInterimInFieldChanged();
    void launchAtLoginChanged();
    void microphoneSourceChanged();
    void otherAudioChanged();
    // The status text or its severity changed.
    void statusMessageChanged();
    // The recording limit or the silence auto-end changed.
    void recordingEndsChanged();
    // A save changed savedHotkey() or hasStoredSpeechCredentials().
    void savedChanged();

private:
    void load();
    void loadAppKeyCredentials();
    // Writes value to the account unless stored, what the keyring is known to hold, already says so.
    std::optional<KeychainError> saveSecret(const QString& value, const QString& account,
                                            std::optional<QString>& stored);

    QSettings& m_settings;
    SecretStore& m_secrets;

    QString m_apiKey;
    SpeechCredentialKind m_credentialKind = SpeechCredentialKind::apiKey;
    QString m_appID;
    QString m_accessToken;
    RecognitionProtocol m_recognitionProtocol = RecognitionProtocol::automatic;
    QString m_arkAPIKey;
    QString m_arkModelID;
    QString m_resourceID;
    QString m_endpoint;
    HotkeyChoice m_hotkey = HotkeyChoice::RightSuper;
    HotkeyChoice m_savedHotkey = HotkeyChoice::RightSuper;
    QString m_language;
    bool m_copyOnly = false;
    bool m_automaticResource = true;
    bool m_restoreClipboard = false;
    bool m_showInterimInField = true;
    bool m_launchAtLogin = false;
    QString m_microphoneSource;
    OtherAudioMode m_otherAudio = OtherAudioMode::Pause;
    StatusLine m_status;
    int m_recordingLimitMinutes = RecordingEndRule::defaultLimitMinutes;
    int m_silenceAutoEndSeconds = 0;
    // The keys as last read from or written to the secret store; nothing when missing or unreadable.
    std::optional<QString> m_storedApiKey;
    std::optional<QString> m_storedArkAPIKey;
    bool m_appKeyCredentialsLoaded = false;
    std::optional<QString> m_storedAppID;
    std::optional<QString> m_storedAccessToken;
};
