#include "asr/UpgradeRefusal.h"

#include "app/OutsideText.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace UpgradeRefusal {

namespace {

// The service's code for a resource the account has not been granted.
constexpr qint64 notGrantedCode = 45000030;

bool isChunked(const WebSocketWire::UpgradeResponse& response)
{
    return response.header("transfer-encoding").toLower().contains("chunked");
}

std::optional<qsizetype> contentLength(const WebSocketWire::UpgradeResponse& response)
{
    const QByteArray value = response.header("content-length");
    bool ok = false;
    const qlonglong length = value.toLongLong(&ok);
    if (!ok || length < 0) {
        return std::nullopt;
    }
    return static_cast<qsizetype>(std::min<qlonglong>(length, maxBodySize));
}

// The chunks of a chunked body that are there; done when its last (empty) chunk was seen.
QByteArray dechunk(QByteArrayView received, bool* done)
{
    QByteArray body;
    qsizetype at = 0;
    *done = false;
    while (body.size() < maxBodySize) {
        const qsizetype lineEnd = received.indexOf(QByteArrayView("\r\n"), at);
        if (lineEnd < 0 || lineEnd - at > 32) {
            // An incomplete size line, or one no real chunk has; a size line over 32 bytes ends it.
            *done = lineEnd >= 0;
            break;
        }
        bool ok = false;
        const QByteArray sizeText = received.sliced(at, lineEnd - at).toByteArray().split(';').value(0).trimmed();
        const qlonglong size = sizeText.toLongLong(&ok, 16);
        if (!ok || size < 0) {
            *done = true; // not a chunk: take what there is
            break;
        }
        if (size == 0) {
            *done = true;
            break;
        }
        const qsizetype dataAt = lineEnd + 2;
        const qsizetype available = received.size() - dataAt;
        const qsizetype wanted = static_cast<qsizetype>(std::min<qlonglong>(size, maxBodySize));
        body += received.sliced(dataAt, std::min(available, wanted));
        if (available < size + 2) {
            break; // the rest of this chunk is still to come
        }
        at = dataAt + static_cast<qsizetype>(size) + 2;
    }
    if (body.size() >= maxBodySize) {
        *done = true;
        body.truncate(maxBodySize);
    }
    return body;
}

std::optional<qint64> codeOf(const QJsonValue& value)
{
    if (value.isDouble()) {
        const double number = value.toDouble();
        if (number >= 0 && number < 1e15) {
            return static_cast<qint64>(number);
        }
        return std::nullopt;
    }
    bool ok = false;
    const qint64 number = value.toString().toLongLong(&ok);
    return ok ? std::optional<qint64>(number) : std::nullopt;
}

QString textOf(const QJsonObject& object)
{
    for (const char* name : {"error", "message", "msg"}) {
        if (const QJsonValue value = object.value(QLatin1String(name)); value.isString()) {
            return value.toString();
        }
    }
    return {};
}

} // namespace

std::optional<QByteArray> completeBody(const WebSocketWire::UpgradeResponse& response, QByteArrayView received)
{
    if (isChunked(response)) {
        bool done = false;
        QByteArray body = dechunk(received, &done);
        return done ? std::optional<QByteArray>(std::move(body)) : std::nullopt;
    }
    if (const std::optional<qsizetype> length = contentLength(response)) {
        if (received.size() >= *length) {
            return received.first(*length).toByteArray();
        }
        return std::nullopt;
    }
    if (received.size() >= maxBodySize) {
        return received.first(maxBodySize).toByteArray();
    }
    return std::nullopt;
}

QByteArray bodyAtEnd(const WebSocketWire::UpgradeResponse& response, QByteArrayView received)
{
    if (isChunked(response)) {
        bool done = false;
        return dechunk(received, &done);
    }
    return received.first(std::min(received.size(), maxBodySize)).toByteArray();
}

ServiceAnswer read(QByteArrayView body)
{
    ServiceAnswer answer;
    if (body.size() > maxBodySize) {
        return answer;
    }
    const QJsonDocument document = QJsonDocument::fromJson(body.toByteArray());
    if (!document.isObject()) {
        return answer;
    }
    const QJsonObject object = document.object();
    answer.message = textOf(object);
    answer.code = codeOf(object.value(QLatin1String("code")));
    if (const QJsonValue header = object.value(QLatin1String("header")); header.isObject()) {
        const QJsonObject inner = header.toObject();
        if (answer.message.isEmpty()) {
            answer.message = textOf(inner);
        }
        if (!answer.code) {
            answer.code = codeOf(inner.value(QLatin1String("code")));
        }
    }
    return answer;
}

std::optional<QString> notGrantedResource(int status, const ServiceAnswer& answer)
{
    const bool saysNotGranted = answer.message.contains(QLatin1String("not granted"), Qt::CaseInsensitive);
    if (status != 403 || (!saysNotGranted && answer.code != notGrantedCode)) {
        return std::nullopt;
    }
    static const QRegularExpression named(QStringLiteral("resource_id=([0-9A-Za-z._-]{1,64})"));
    const QRegularExpressionMatch match = named.match(answer.message);
    return match.hasMatch() ? match.captured(1) : QString();
}

ASRError error(const WebSocketWire::UpgradeResponse& response, QByteArrayView body)
{
    const ServiceAnswer answer = read(body);
    if (const std::optional<QString> resource = notGrantedResource(response.status, answer)) {
        return ASRError(ASRError::Kind::resourceNotGranted, *resource, response.status);
    }
    const int status = response.status;
    if (status == 401 || status == 403 || status == 429 || (status >= 500 && status <= 599)) {
        return ASRError(ASRError::Kind::httpRefused, answer.message, status);
    }
    QString words = QStringLiteral("HTTP %1").arg(status);
    if (!response.reason.isEmpty()) {
        words += QLatin1Char(' ') + QString::fromUtf8(response.reason);
    }
    return ASRError(ASRError::Kind::upgradeRefused, words);
}

} // namespace UpgradeRefusal
