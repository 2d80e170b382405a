// Result documents come from the service: any text must give some transcript, never a crash.
#include "asr/RecognitionPayloads.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    (void)RecognitionPayloads::extractTranscript(text);
    return 0;
}
