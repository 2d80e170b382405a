#pragma once

#include "config/SecretStore.h"

#include <QString>

// The service keys as items of the desktop's Secret Service (gnome-keyring, KWallet,
// KeePassXC), found by the attributes service and account alone. Calls are synchronous and run
// no event loop of ours.
class KeychainStore : public SecretStore {
public:
    static inline const QString defaultService = QStringLiteral("local.tarvek.Voxmere");

    explicit KeychainStore(QString service = defaultService);

    std::optional<QString> read(const QString& account) override;
    std::optional<KeychainError> save(const QString& value, const QString& account) override;

    // The label the user sees in their keyring manager.
    static QString label(const QString& account);

private:
    QString m_service;
};
