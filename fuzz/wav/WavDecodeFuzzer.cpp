// Arbitrary bytes as a WAV file picked for playback: whatever the decoder accepts is 16-bit PCM in
// whole frames, never more than the file holds, in a format the sound server can be asked for.
#include "ui/WavPlayer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const std::optional<WavPlayer::Clip> clip = WavPlayer::decode(bytes);
    if (!clip) {
        return 0;
    }
    const QAudioFormat& format = clip->format;
    const int channels = format.channelCount();
    if (format.sampleFormat() != QAudioFormat::Int16 || channels < 1 || channels > 8 || format.sampleRate() < 1000 ||
        format.sampleRate() > 384000) {
        std::abort();
    }
    // 44 bytes of RIFF, fmt and data headers at the least.
    const qsizetype samples = clip->samples.size();
    if (samples > static_cast<qsizetype>(size) - 44 || samples % (2 * channels) != 0) {
        std::abort();
    }
    return 0;
}
