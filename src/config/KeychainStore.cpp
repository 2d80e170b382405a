#include "config/KeychainStore.h"

#include <QStringDecoder>
#include <libsecret/secret.h>

namespace {

// Lookups match on service and account only, so items made by other tools (secret-tool, a
// provisioning script) under any schema name are found too.
const SecretSchema* lookupSchema()
{
    static const SecretSchema schema = [] {
        SecretSchema s{};
        s.name = "local.tarvek.Voxmere.Key";
        s.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
        s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return s;
    }();
    return &schema;
}

struct ValueDeleter {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};
struct HashTableDeleter {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};

} // namespace

KeychainStore::KeychainStore(QString service)
    : m_service(std::move(service))
{
}

QString KeychainStore::label(const QString& account)
{
    if (account == SecretAccounts::doubaoAPIKey) {
        return QStringLiteral("声笺输入法 Voxmere：豆包语音识别 API Key");
    }
    if (account == SecretAccounts::arkAPIKey) {
        return QStringLiteral("声笺输入法 Voxmere：火山方舟 API Key");
    }
    if (account == SecretAccounts::doubaoAppID) {
        return QStringLiteral("声笺输入法 Voxmere：豆包语音识别 APP ID");
    }
    if (account == SecretAccounts::doubaoAccessToken) {
        return QStringLiteral("声笺输入法 Voxmere：豆包语音识别 Access Token");
    }
    return QStringLiteral("声笺输入法 Voxmere：") + account;
}

std::optional<QString> KeychainStore::read(const QString& account)
{
    const QByteArray service = m_service.toUtf8();
    const QByteArray accountName = account.toUtf8();
    GError* error = nullptr;
    std::unique_ptr<SecretValue, ValueDeleter> value(secret_password_lookup_binary_sync(
        lookupSchema(), nullptr, &error, "service", service.constData(), "account", accountName.constData(), nullptr));
    if (error != nullptr) {
        g_error_free(error);
        return std::nullopt;
    }
    if (!value) {
        return std::nullopt;
    }
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(QByteArrayView(bytes, static_cast<qsizetype>(length)));
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return text;
}

std::optional<KeychainError> KeychainStore::save(const QString& value, const QString& account)
{
    const QByteArray service = m_service.toUtf8();
    const QByteArray accountName = account.toUtf8();
    const QByteArray bytes = value.toUtf8();
    const QByteArray itemLabel = label(account).toUtf8();

    // The item carries exactly the two attributes (no schema name), as an item provisioned with
    // secret-tool does; the Secret Service then replaces whichever of the two already exists.
    // Storing with replacement never deletes first, so a refused write leaves the old value.
    std::unique_ptr<GHashTable, HashTableDeleter> attributes(g_hash_table_new(g_str_hash, g_str_equal));
    g_hash_table_insert(attributes.get(), const_cast<char*>("service"), const_cast<char*>(service.constData()));
    g_hash_table_insert(attributes.get(), const_cast<char*>("account"), const_cast<char*>(accountName.constData()));
    std::unique_ptr<SecretValue, ValueDeleter> secret(
        secret_value_new(bytes.constData(), static_cast<gssize>(bytes.size()), "text/plain"));

    GError* error = nullptr;
    const gboolean stored = secret_service_store_sync(nullptr, nullptr, attributes.get(), SECRET_COLLECTION_DEFAULT,
                                                      itemLabel.constData(), secret.get(), nullptr, &error);
    if (stored && error == nullptr) {
        return std::nullopt;
    }
    // Only the numeric code leaves this function: GError messages may quote what was sent.
    const int code = error != nullptr ? error->code : -1;
    if (error != nullptr) {
        g_error_free(error);
    }
    return KeychainError::status(code);
}
