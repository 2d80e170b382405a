#include "polish/DoubaoPolishClient.h"

#include "app/OutsideText.h"
#include "polish/PolishError.h"
#include "polish/PolishRequest.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <memory>

namespace {

bool isUsableEndpoint(const QString& endpoint)
{
    const QUrl url(endpoint, QUrl::StrictMode);
    // QUrl lower-cases the scheme, but only exactly "https" is accepted.
    return url.isValid() && url.scheme() == QLatin1String("https") && endpoint.startsWith(QLatin1String("https:"));
}

// Qt writes header values as given, so a line break in the key would start a header of its own.
// Field values may hold visible characters, spaces and tabs, nothing else below 0x20 nor DEL.
bool fitsInHeader(const QString& value)
{
    return std::none_of(value.begin(), value.end(),
                        [](QChar c) { return (c.unicode() < 0x20 && c != QLatin1Char('\t')) || c.unicode() == 0x7f; });
}

// Qt reports 4xx/5xx answers as reply errors too; those still carry a status and a body and are
// judged by their status. Everything else is a failure of the exchange itself.
bool isHttpStatusError(QNetworkReply::NetworkError error)
{
    return (error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownContentError) ||
           (error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError) ||
           error == QNetworkReply::ProtocolInvalidOperationError;
}

PolishError::Transport transportFailure(QNetworkReply::NetworkError error)
{
    using Transport = PolishError::Transport;
    switch (error) {
    case QNetworkReply::HostNotFoundError:
        return Transport::hostNotFound;
    case QNetworkReply::ConnectionRefusedError:
        return Transport::connectionRefused;
    case QNetworkReply::RemoteHostClosedError:
        return Transport::connectionClosed;
    case QNetworkReply::SslHandshakeFailedError:
        return Transport::tlsFailed;
    case QNetworkReply::TimeoutError:
        return Transport::timedOut;
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
    case QNetworkReply::ProxyAuthenticationRequiredError:
    case QNetworkReply::UnknownProxyError:
        return Transport::proxyFailed;
    default:
        return Transport::failed;
    }
}

QString decodedUtf8OrEmpty(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    return decoder.hasError() ? QString() : text;
}

// A server that echoes the credential back must not put it on screen.
QString withoutKey(QString text, const QString& apiKey)
{
    if (!apiKey.isEmpty()) {
        text.replace(apiKey, QStringLiteral("***"));
    }
    return text;
}

// What Qt keeps of the answer before we have read it; the rest waits in the socket.
constexpr qint64 readBufferBytes = 64 * 1024;

} // namespace

DoubaoPolishClient::DoubaoPolishClient(std::chrono::milliseconds timeout, QObject* parent)
    : QObject(parent)
    , m_network(new QNetworkAccessManager(this))
    , m_timeout(timeout)
{
}

void DoubaoPolishClient::polish(const QString& text, const PolishSettings& settings, Completion completion)
{
    if (!isUsableEndpoint(settings.endpoint)) {
        completion(Outcome::failure(PolishError::invalidEndpoint().errorDescription()));
        return;
    }
    if (!fitsInHeader(settings.apiKey)) {
        completion(Outcome::failure(PolishError::invalidKey().errorDescription()));
        return;
    }

    QNetworkRequest request{QUrl(settings.endpoint, QUrl::StrictMode)};
    request.setTransferTimeout(static_cast<int>(m_timeout.count()));
    // One POST per call: a redirect is answered as the status it is, and the key never travels on.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setRawHeader(QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + settings.apiKey.toUtf8());

    const QByteArray body = PolishRequest::body(text, settings.modelID, settings.vocabulary);
    QNetworkReply* reply = m_network->post(request, body);
    reply->setReadBufferSize(readBufferBytes);
    const auto transfer = std::make_shared<Transfer>();

    auto* deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, reply, [reply, transfer]() { stopTransfer(reply, *transfer, Stop::deadline); });
    deadline->start(m_timeout);

    // An announced length over the limit is refused before its first byte arrives.
    connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, transfer]() {
        bool known = false;
        const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        if (known && announced > maxReplyBytes) {
            stopTransfer(reply, *transfer, Stop::tooLarge);
        }
    });
    connect(reply, &QNetworkReply::readyRead, reply, [reply, transfer]() { receive(reply, *transfer); });

    const QString apiKey = settings.apiKey;
    connect(reply, &QNetworkReply::finished, this,
            [reply, deadline, transfer, apiKey, completion = std::move(completion)]() {
                deadline->stop();
                receive(reply, *transfer);
                reply->deleteLater();
                completion(evaluate(reply, *transfer, apiKey));
            });
}

void DoubaoPolishClient::receive(QNetworkReply* reply, Transfer& transfer)
{
    while (transfer.stop == Stop::none && reply->bytesAvailable() > 0) {
        // One byte past the limit is enough to know the answer is too large.
        transfer.body += reply->read(maxReplyBytes + 1 - transfer.body.size());
        if (transfer.body.size() > maxReplyBytes) {
            stopTransfer(reply, transfer, Stop::tooLarge);
        }
    }
}

void DoubaoPolishClient::stopTransfer(QNetworkReply* reply, Transfer& transfer, Stop reason)
{
    if (transfer.stop != Stop::none) {
        return;
    }
    transfer.stop = reason;
    transfer.body.clear();
    if (!reply->isFinished()) {
        reply->abort(); // emits finished, which delivers the outcome
    }
}

Outcome DoubaoPolishClient::evaluate(QNetworkReply* reply, const Transfer& transfer, const QString& apiKey)
{
    if (transfer.stop == Stop::tooLarge) {
        return Outcome::failure(PolishError::tooLarge().errorDescription());
    }
    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError error = reply->error();
    // Cancelled by the deadline or by Qt's transfer timeout; Qt's own "Operation canceled" would
    // not tell the user what happened.
    if (transfer.stop == Stop::deadline || error == QNetworkReply::OperationCanceledError) {
        return Outcome::failure(PolishError::timedOut().errorDescription());
    }
    if (error != QNetworkReply::NoError && !(statusAttribute.isValid() && isHttpStatusError(error))) {
        // Qt's message can carry the server's own reason phrase; it is quoted after our own words.
        return Outcome::failure(
            PolishError::transport(transportFailure(error), withoutKey(reply->errorString(), apiKey))
                .errorDescription());
    }
    const QByteArray& body = transfer.body;
    if (statusAttribute.isValid()) {
        const int status = statusAttribute.toInt();
        if (status < 200 || status > 299) {
            return Outcome::failure(
                PolishError::server(status, withoutKey(decodedUtf8OrEmpty(body), apiKey)).errorDescription());
        }
    }
    if (body.isEmpty()) {
        return Outcome::failure(PolishError::invalidResponse().errorDescription());
    }
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        // The parser's words alone are English; the user is told what failed first.
        return Outcome::failure(PolishError::notJson(parseError.errorString()).errorDescription());
    }
    const Outcome extracted = textOf(document);
    if (!extracted.isSuccess()) {
        return extracted;
    }
    const QString polished = extracted.value().trimmed();
    if (polished.isEmpty()) {
        return Outcome::failure(PolishError::emptyResponse().errorDescription());
    }
    return Outcome::success(polished);
}

Outcome DoubaoPolishClient::extractText(const QByteArray& data)
{
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(data, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        return Outcome::failure(parseError.errorString());
    }
    return textOf(document);
}

Outcome DoubaoPolishClient::textOf(const QJsonDocument& document)
{
    const Outcome invalid = Outcome::failure(PolishError::invalidResponse().errorDescription());
    if (!document.isObject()) {
        return invalid;
    }
    // "choices" must be a non-empty array whose every element is an object.
    const QJsonValue choicesValue = document.object().value(QLatin1String("choices"));
    const QJsonArray choices = choicesValue.toArray();
    if (!choicesValue.isArray() || choices.isEmpty() ||
        !std::all_of(choices.begin(), choices.end(), [](const QJsonValue& v) { return v.isObject(); })) {
        return invalid;
    }
    const QJsonValue message = choices.first().toObject().value(QLatin1String("message"));
    if (!message.isObject()) {
        return invalid;
    }
    const QJsonValue content = message.toObject().value(QLatin1String("content"));
    if (content.isString()) {
        return Outcome::success(content.toString());
    }
    if (!content.isArray()) {
        return invalid;
    }
    QString text;
    const QJsonArray parts = content.toArray();
    for (const QJsonValue& part : parts) {
        // Only an array made entirely of objects counts as content parts.
        if (!part.isObject()) {
            return invalid;
        }
        const QJsonObject object = part.toObject();
        const QJsonValue partText = object.value(QLatin1String("text"));
        const QJsonValue partContent = object.value(QLatin1String("content"));
        if (partText.isString()) {
            text += partText.toString();
        } else if (partContent.isString()) {
            text += partContent.toString();
        }
    }
    return Outcome::success(text);
}
