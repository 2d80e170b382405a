#pragma once

#include "app/HotkeyChoice.h"
#include "app/Outcome.h"
#include "app/StatusLine.h"

#include <QString>

// What the coordinator reads from and writes to the settings model.
class DictationSettings {
public:
    virtual ~DictationSettings() = default;

    virtual HotkeyChoice hotkey() const = 0;
    virtual QString apiKey() const = 0;
    virtual QString resourceID() const = 0;
    virtual QString endpoint() const = 0;
    virtual QString language() const = 0;
    virtual QString arkAPIKey() const = 0;
    virtual QString arkModelID() const = 0;
    virtual bool copyOnly() const = 0;
    // The interim transcript is shown in the focused field while speaking ("边说边显示").
    virtual bool showInterimInField() const = 0;
    // The speech-service key is filled in.
    virtual bool isConfigured() const = 0;
    // The Ark key and model are filled in.
    virtual bool isPolishConfigured() const = 0;
    // Persists the current settings; on failure answers the error's user message.
    virtual ErrorDescription save() = 0;
    virtual StatusLine status() const = 0;
    virtual void setStatus(const StatusLine& status) = 0;
    QString statusMessage() const { return status().text; }
};
