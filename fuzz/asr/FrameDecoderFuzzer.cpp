// Any binary message from the network goes through the frame decoder and, for events, the
// transcript reader. Nothing it yields is larger than the caps allow, and an error's description
// is one bounded line whatever the service wrote.
#include "app/OutsideText.h"
#include "app/TextUnits.h"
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
    return 0;
}
