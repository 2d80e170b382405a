// Result documents come from the service: any text must give some transcript or, when it starts
// like a JSON document and is not one, nothing — never a crash.
#include "asr/RecognitionPayloads.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    (void)RecognitionPayloads::extractTranscript(text);
    const std::optional<QString> read = RecognitionPayloads::readTranscript(text);
    const QString trimmed = text.trimmed();
    if (!read && !trimmed.startsWith(QLatin1Char('{')) && !trimmed.startsWith(QLatin1Char('['))) {
        std::abort(); // plain text is always taken
    }
    return 0;
}
