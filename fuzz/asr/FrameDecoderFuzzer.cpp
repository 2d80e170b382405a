// Any binary message from the network goes through the event-numbered frame decoder, the event
// dialect's reading of it and, for events, the transcript reader. Nothing it yields is larger than
// the caps allow, an error's description is one bounded line whatever the service wrote, and a
// message the dialect recognises as its own is read as one of its own.
#include "app/OutsideText.h"
#include "app/TextUnits.h"
#include "asr/EventWireDialect.h"
#include "asr/RecognitionFrames.h"
#include "asr/RecognitionPayloads.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray message(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const DecodedFrame decoded = RecognitionFrames::decode(message);
    if (const auto* response = std::get_if<EventResponse>(&decoded)) {
        if (response->payload) {
            // UTF-16 code units never outnumber the bytes they came from.
            if (response->payload->size() > std::max<qsizetype>(message.size(), GzipCodec::maxInflatedSize)) {
                std::abort();
            }
            (void)RecognitionPayloads::readTranscript(*response->payload);
        }
    } else if (const auto* error = std::get_if<ASRError>(&decoded)) {
        const QString description = error->description();
        if (description.contains(QLatin1Char('\n')) || description.contains(QLatin1Char('\r'))) {
            std::abort();
        }
        // The fixed words, a code of at most ten digits and at most 240 of the service's characters.
        if (TextUnits::graphemeCount(description) > 40 + OutsideText::serviceWordsLimit + 1) {
            std::abort();
        }
    }
    const DecodedMessage meaning =
        EventWireDialect(QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E")).decode(message);
    if (EventWireDialect::recognizes(message)) {
        const auto* read = std::get_if<ServerMessage>(&meaning);
        if (read != nullptr && !read->inDialect) {
            std::abort();
        }
    }
    return 0;
}
