// A refused upgrade's answer, head and body, however it is cut into reads: the body taken is never
// over its limit, and the error made of it is bounded and free of line breaks.
#include "asr/UpgradeRefusal.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void check(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    const qsizetype headEnd = bytes.indexOf("\r\n\r\n");
    if (headEnd < 0) {
        return 0;
    }
    const std::optional<WebSocketWire::UpgradeResponse> response =
        WebSocketWire::parseUpgradeResponse(QByteArrayView(bytes).first(headEnd + 4));
    if (!response) {
        return 0;
    }
    const QByteArrayView rest = QByteArrayView(bytes).sliced(headEnd + 4);
    // The first byte chooses where the reads stop.
    const qsizetype step = 1 + data[0] % 97;
    std::optional<QByteArray> body;
    for (qsizetype end = std::min(step, rest.size()); !body; end = std::min(end + step, rest.size())) {
        body = UpgradeRefusal::completeBody(*response, rest.first(end));
        if (end == rest.size()) {
            break;
        }
    }
    if (!body) {
        body = UpgradeRefusal::bodyAtEnd(*response, rest);
    }
    check(body->size() <= UpgradeRefusal::maxBodySize);
    const ASRError error = UpgradeRefusal::error(*response, *body)
                               .withRequest(QStringLiteral("API Key"), QStringLiteral("volc.seedasr.sauc.duration"));
    const QString description = error.description();
    check(!description.contains(QLatin1Char('\n')) && !description.contains(QLatin1Char('\r')));
    check(description.size() < 1200);
    return 0;
}
