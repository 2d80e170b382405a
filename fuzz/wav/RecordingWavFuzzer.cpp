// Arbitrary bytes as a recording read back for a retry: whatever the reader accepts is whole 16-bit
// samples, never empty, never more than the file holds nor over the data cap; whatever it refuses
// comes with a sentence for the user.
#include "history/RecordingWav.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const RecordingWav::Reading reading = RecordingWav::decode(bytes);
    if (!reading.pcm) {
        if (reading.error.isEmpty()) {
            std::abort();
        }
        return 0;
    }
    // 44 bytes of RIFF, fmt and data headers at the least.
    const qsizetype samples = reading.pcm->size();
    if (samples == 0 || samples % 2 != 0 || samples > static_cast<qsizetype>(size) - 44 ||
        samples > RecordingWav::maxDataBytes || !reading.error.isEmpty()) {
        std::abort();
    }
    return 0;
}
