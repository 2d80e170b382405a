/*
 * Keeps a JSON array in one settings value that pairs a keyed hash of the speech credentials with
 * a resource id. Lookup and update both take the hash from fingerprint() and the checked list from
 * entries(), reading the settings afresh on each call. Only remember() lets the salt be created,
 * so a lookup never writes. Entries hashed with an earlier salt no longer match and drop out as
 * newer ones push them off the end.
 */
#include "config/RememberedResources.h"

#include "config/SettingsFile.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QRegularExpression>

namespace {

const QString keyCredentials = QStringLiteral("credentials");
const QString keyResourceID = QStringLiteral("resourceID");

bool isResourceID(const QString& value)
{
    static const QRegularExpression form(QStringLiteral("^[0-9A-Za-z._-]{1,64}$"));
    return form.match(value).hasMatch();
}

// Text that is not JSON gives an empty array, and an element that is not an object fails the
// string check, so a damaged list shrinks instead of failing.
QJsonArray entries(const QSettings& settings)
{
    const QJsonDocument document =
        QJsonDocument::fromJson(settings.value(RememberedResources::settingsKey).toString().toUtf8());
    QJsonArray valid;
    for (const QJsonValue& value : document.array()) {
        const QJsonObject entry = value.toObject();
        if (entry.value(keyCredentials).isString() && isResourceID(entry.value(keyResourceID).toString())) {
            valid.append(entry);
        }
    }
    return valid;
}

} // namespace

RememberedResources::RememberedResources(QSettings& settings)
    : m_settings(settings)
{
}

QString RememberedResources::fingerprint(const RecognitionSettings& settings, bool create) const
{
    QByteArray salt = QByteArray::fromBase64(m_settings.value(saltKey).toString().toLatin1());
    // A missing or damaged salt decodes to some other length and is treated as absent.
    if (salt.size() != 32) {
        if (!create) {
            return {};
        }
        salt.resize(32);
        // The 32 bytes are filled as 8 values of 4 bytes each.
        QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(salt.data()), salt.size() / 4);
        m_settings.setValue(saltKey, QString::fromLatin1(salt.toBase64()));
    }
    const bool appKey = settings.credentialKind == SpeechCredentialKind::appKey;
    // The prefix keeps the two credential kinds apart, and the newline keeps "ab" with "c"
    // distinct from "a" with "bc".
    const QByteArray credentials = appKey ? "app\n" + settings.appID.toUtf8() + '\n' + settings.accessToken.toUtf8()
                                          : "key\n" + settings.apiKey.toUtf8();
    // Only a part of the code: enough to tell a few keys apart.
    return QString::fromLatin1(
        QMessageAuthenticationCode::hash(credentials, salt, QCryptographicHash::Sha256).toHex().left(32));
}

std::optional<QString> RememberedResources::recall(const RecognitionSettings& settings) const
{
    const QString id = fingerprint(settings, false);
    if (id.isEmpty()) {
        return std::nullopt;
    }
    for (const QJsonValue& value : entries(m_settings)) {
        const QJsonObject entry = value.toObject();
        if (entry.value(keyCredentials).toString() == id) {
            return entry.value(keyResourceID).toString();
        }
    }
    return std::nullopt;
}

void RememberedResources::remember(const RecognitionSettings& settings, const QString& resourceID)
{
    if (!isResourceID(resourceID)) {
        return;
    }
    const QString id = fingerprint(settings, true);
    const QJsonArray stored = entries(m_settings);
    // Only the newest entry is compared, so a known pair further down is still rewritten to move
    // it to the front.
    if (!stored.isEmpty() && stored.first().toObject().value(keyCredentials).toString() == id &&
        stored.first().toObject().value(keyResourceID).toString() == resourceID) {
        return;
    }
    QJsonArray updated{QJsonObject{{keyCredentials, id}, {keyResourceID, resourceID}}};
    for (const QJsonValue& value : stored) {
        // Skipping the same credentials leaves them one entry, the new one. With 8 stored and new
        // credentials, the first 7 stay and the oldest is dropped.
        if (updated.size() < maxEntries && value.toObject().value(keyCredentials).toString() != id) {
            updated.append(value);
        }
    }
    m_settings.setValue(settingsKey, QString::fromUtf8(QJsonDocument(updated).toJson(QJsonDocument::Compact)));
    SettingsFile::sync(m_settings);
}
