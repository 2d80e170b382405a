// Any binary message from the network goes through the frame decoder and, for events, the
// transcript reader.
#include "asr/RecognitionFrames.h"
#include "asr/RecognitionPayloads.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray message(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const DecodedFrame decoded = RecognitionFrames::decode(message);
    if (const auto* response = std::get_if<EventResponse>(&decoded)) {
        if (response->payload) {
            (void)RecognitionPayloads::extractTranscript(*response->payload);
        }
    } else if (const auto* error = std::get_if<ASRError>(&decoded)) {
        (void)error->description();
    }
    return 0;
}
