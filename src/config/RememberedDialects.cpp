#include "config/RememberedDialects.h"

#include "config/SettingsFile.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

const QString keyEndpoint = QStringLiteral("endpoint");
const QString keyResourceID = QStringLiteral("resourceID");
const QString keyDialect = QStringLiteral("dialect");

std::optional<RecognitionDialect> dialectFrom(const QString& name)
{
    if (name == QLatin1String("event")) {
        return RecognitionDialect::event;
    }
    if (name == QLatin1String("sequence")) {
        return RecognitionDialect::sequence;
    }
    return std::nullopt;
}

QString nameOf(RecognitionDialect dialect)
{
    return dialect == RecognitionDialect::event ? QStringLiteral("event") : QStringLiteral("sequence");
}

// The stored entries that are well formed, in their order.
QJsonArray entries(const QSettings& settings)
{
    const QJsonDocument document =
        QJsonDocument::fromJson(settings.value(RememberedDialects::settingsKey).toString().toUtf8());
    QJsonArray valid;
    for (const QJsonValue& value : document.array()) {
        const QJsonObject entry = value.toObject();
        if (entry.value(keyEndpoint).isString() && entry.value(keyResourceID).isString() &&
            dialectFrom(entry.value(keyDialect).toString())) {
            valid.append(entry);
        }
    }
    return valid;
}

bool matches(const QJsonObject& entry, const QString& endpoint, const QString& resourceID)
{
    return entry.value(keyEndpoint).toString() == endpoint && entry.value(keyResourceID).toString() == resourceID;
}

} // namespace

RememberedDialects::RememberedDialects(QSettings& settings)
    : m_settings(settings)
{
}

std::optional<RecognitionDialect> RememberedDialects::recall(const QString& endpoint, const QString& resourceID) const
{
    for (const QJsonValue& value : entries(m_settings)) {
        const QJsonObject entry = value.toObject();
        if (matches(entry, endpoint, resourceID)) {
            return dialectFrom(entry.value(keyDialect).toString());
        }
    }
    return std::nullopt;
}

void RememberedDialects::remember(const QString& endpoint, const QString& resourceID, RecognitionDialect dialect)
{
    const QJsonArray stored = entries(m_settings);
    if (!stored.isEmpty() && matches(stored.first().toObject(), endpoint, resourceID) &&
        stored.first().toObject().value(keyDialect).toString() == nameOf(dialect)) {
        return; // the usual case: the same endpoint completed in the same dialect again
    }
    QJsonArray updated{
        QJsonObject{{keyEndpoint, endpoint}, {keyResourceID, resourceID}, {keyDialect, nameOf(dialect)}}};
    for (const QJsonValue& value : stored) {
        if (updated.size() < maxEntries && !matches(value.toObject(), endpoint, resourceID)) {
            updated.append(value);
        }
    }
    m_settings.setValue(settingsKey, QString::fromUtf8(QJsonDocument(updated).toJson(QJsonDocument::Compact)));
    SettingsFile::sync(m_settings);
}
