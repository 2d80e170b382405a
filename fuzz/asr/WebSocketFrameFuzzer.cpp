// Bytes from the network after the WebSocket upgrade, and the upgrade answer before it, however
// they are cut into reads: the reader never holds more than the limit and one frame, never yields
// a message over the limit, and takes nothing after it refused the stream.
#include "asr/WebSocketWire.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

constexpr qint64 limit = 4096;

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
    if (const std::optional<WebSocketWire::UpgradeResponse> response = WebSocketWire::parseUpgradeResponse(bytes)) {
        (void)WebSocketWire::refusal(*response, "dGhlIHNhbXBsZSBub25jZQ==");
        (void)response->header("x-tt-logid");
    }

    // The first byte chooses how the stream is cut into reads.
    const qsizetype step = 1 + data[0] % 64;
    WebSocketWire::FrameReader reader(limit);
    bool refused = false;
    for (qsizetype i = 0; i < bytes.size(); i += step) {
        const QList<WebSocketWire::FrameReader::Event> events =
            reader.feed(QByteArrayView(bytes).sliced(i, std::min(step, bytes.size() - i)));
        check(!refused || events.isEmpty());
        for (const WebSocketWire::FrameReader::Event& event : events) {
            using Kind = WebSocketWire::FrameReader::Event::Kind;
            check(event.payload.size() <= limit);
            if (event.kind == Kind::close) {
                (void)WebSocketWire::parseClosePayload(event.payload);
            }
            refused = refused || event.kind == Kind::tooLarge || event.kind == Kind::protocolError;
        }
        check(reader.bufferedBytes() <= limit + 14 + step);
    }
    return 0;
}
