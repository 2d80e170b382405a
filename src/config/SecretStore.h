#pragma once

#include "config/KeychainError.h"

#include <QString>
#include <optional>

// Where the service keys live, one item per account name. The real store is the desktop's
// Secret Service; tests of the settings model use a recording fake.
class SecretStore {
public:
    virtual ~SecretStore() = default;

    // The item's text, or nothing when it is missing, unreadable or not UTF-8. Never fails loudly.
    virtual std::optional<QString> read(const QString& account) = 0;
    // Replaces the item with the value's UTF-8 bytes (an empty value is an empty item). On failure
    // the previous value, if any, stays readable.
    virtual std::optional<KeychainError> save(const QString& value, const QString& account) = 0;
};

namespace SecretAccounts {
inline const QString doubaoAPIKey = QStringLiteral("doubao-api-key");
inline const QString arkAPIKey = QStringLiteral("ark-api-key");
// The older speech console's credentials, in place of the API key.
inline const QString doubaoAppID = QStringLiteral("doubao-app-id");
inline const QString doubaoAccessToken = QStringLiteral("doubao-access-token");
} // namespace SecretAccounts
