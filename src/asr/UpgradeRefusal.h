#pragma once

#include "asr/ASRError.h"
#include "asr/WebSocketWire.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <optional>

// An upgrade the service answered with anything but 101: the status says what kind of refusal it
// is, and a short body (JSON as the service writes it) says why. Without I/O, so that it can be
// tested and fuzzed on its own.
namespace UpgradeRefusal {

// More than a refusal's explanation ever takes; what comes after this is not read.
inline constexpr qsizetype maxBodySize = 4096;

// The body, once the bytes received after the head complete it (by Content-Length, the last chunk
// of a chunked body, or maxBodySize reached). Nothing while more is to come; a body that ends with
// the connection is taken with bodyAtEnd.
std::optional<QByteArray> completeBody(const WebSocketWire::UpgradeResponse& response, QByteArrayView received);
// Whatever of the body came before the connection ended or the wait for it was over.
QByteArray bodyAtEnd(const WebSocketWire::UpgradeResponse& response, QByteArrayView received);

// What the body says, when it is a JSON object in one of the service's shapes: "error" or
// "message" (or "header.message"), and "code" (or "header.code", number or digits).
struct ServiceAnswer {
    QString message; // as it came; bounded and cleaned only where it is shown
    std::optional<qint64> code;
};
ServiceAnswer read(QByteArrayView body);

// The resource the body names as not granted ("[resource_id=…] requested resource not granted",
// or code 45000030); nothing when the refusal is not about a resource. An empty string when it is,
// but the body does not say which.
std::optional<QString> notGrantedResource(int status, const ServiceAnswer& answer);

// The error a refused upgrade ends the session with.
ASRError error(const WebSocketWire::UpgradeResponse& response, QByteArrayView body);

} // namespace UpgradeRefusal
