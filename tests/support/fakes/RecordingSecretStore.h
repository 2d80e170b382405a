#pragma once

#include "config/SecretStore.h"

#include <QHash>
#include <QList>
#include <QString>

// An in-memory secret store that records every save and can refuse one account's writes.
class RecordingSecretStore : public SecretStore {
public:
    struct Save {
        QString account;
        QString value;
        bool operator==(const Save&) const = default;
    };

    std::optional<QString> read(const QString& account) override
    {
        m_reads.append(account);
        if (m_unreadable || !m_items.contains(account)) {
            return std::nullopt;
        }
        return m_items.value(account);
    }

    std::optional<KeychainError> save(const QString& value, const QString& account) override
    {
        m_saves.append({account, value});
        if (m_refusedAccount && *m_refusedAccount == account) {
            return KeychainError::status(m_refusalCode);
        }
        m_items.insert(account, value);
        return std::nullopt;
    }

    void put(const QString& account, const QString& value) { m_items.insert(account, value); }
    void refuseWrites(const QString& account, int code)
    {
        m_refusedAccount = account;
        m_refusalCode = code;
    }
    void makeUnreadable() { m_unreadable = true; }

    std::optional<QString> item(const QString& account) const
    {
        return m_items.contains(account) ? std::optional<QString>(m_items.value(account)) : std::nullopt;
    }
    const QList<Save>& saves() const { return m_saves; }
    const QList<QString>& reads() const { return m_reads; }

private:
    QHash<QString, QString> m_items;
    QList<Save> m_saves;
    QList<QString> m_reads;
    std::optional<QString> m_refusedAccount;
    int m_refusalCode = 0;
    bool m_unreadable = false;
};
