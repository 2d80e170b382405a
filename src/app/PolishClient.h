#pragma once

#include "app/Outcome.h"

#include <QString>
#include <QStringList>

// Everything one polish request needs, copied by the client.
struct PolishSettings {
    QString apiKey;
    QString modelID;
    QString endpoint;
    QStringList vocabulary;
};

// The light-polish chat-completions client.
class PolishClient {
public:
    virtual ~PolishClient() = default;

    // The completion is called exactly once on the GUI thread; for an unusable endpoint it may
    // be called before polish() returns.
    virtual void polish(const QString& text, const PolishSettings& settings, Completion completion) = 0;
};
