#pragma once

#include "app/HotkeyChoice.h"
#include "app/Outcome.h"
#include "app/RecognitionClient.h"
#include "app/StatusLine.h"

#include <QString>
#include <chrono>
#include <optional>

// What the coordinator reads from and writes to the settings model.
class DictationSettings {
public:
    virtual ~DictationSettings() = default;

    virtual HotkeyChoice hotkey() const = 0;
    virtual QString apiKey() const = 0;
    // Which credentials the speech service gets: the API key, or the APP ID with the access token.
    virtual SpeechCredentialKind credentialKind() const = 0;
    virtual QString appID() const = 0;
    virtual QString accessToken() const = 0;
    // The "识别协议" setting.
    virtual RecognitionProtocol recognitionProtocol() const = 0;
    virtual QString resourceID() const = 0;
    // 资源 ID 自动; a settings model without the choice has a fixed resource.
    virtual bool automaticResource() const { return false; }
    virtual QString endpoint() const = 0;
    virtual QString language() const = 0;
    virtual QString arkAPIKey() const = 0;
    virtual QString arkModelID() const = 0;
    virtual bool copyOnly() const = 0;
    // The interim transcript is shown in the focused field while speaking ("边说边显示").
    virtual bool showInterimInField() const = 0;
    // The longest a recording runs before it ends by itself ("录音时长上限").
    virtual std::chrono::milliseconds recordingLimit() const = 0;
    // The silence after speech that ends a tapped recording ("静音自动结束"); nothing when off.
    virtual std::optional<std::chrono::milliseconds> silenceAutoEnd() const = 0;
    // The speech service's credentials of the chosen kind are filled in.
    virtual bool isConfigured() const = 0;
    // The Ark key and model are filled in.
    virtual bool isPolishConfigured() const = 0;
    // Persists the current settings; on failure answers the error's user message.
    virtual ErrorDescription save() = 0;
    virtual StatusLine status() const = 0;
    virtual void setStatus(const StatusLine& status) = 0;
    QString statusMessage() const { return status().text; }

    // What one recognition session is given, with these hot words.
    RecognitionSettings recognitionSettings(const QStringList& hotwords) const
    {
        // Trimmed as save() stores them: the session starts before the press's save.
        RecognitionSettings settings{apiKey().trimmed(), resourceID().trimmed(), endpoint().trimmed(), language(),
                                     hotwords};
        settings.credentialKind = credentialKind();
        settings.appID = appID().trimmed();
        settings.accessToken = accessToken().trimmed();
        settings.protocol = recognitionProtocol();
        settings.automaticResource = automaticResource();
        return settings;
    }
    // What the user is asked to fill in while isConfigured() is false.
    QString missingCredentialsMessage() const
    {
        return credentialKind() == SpeechCredentialKind::appKey
                   ? QStringLiteral("请先填写豆包 APP ID 和 Access Token。")
                   : QStringLiteral("请先填写豆包 API Key。");
    }
};
