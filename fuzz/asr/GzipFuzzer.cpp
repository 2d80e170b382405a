// Gunzipping outside bytes must never crash or over-read; compressing them must round-trip.
#include "asr/GzipCodec.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    (void)GzipCodec::zlibTransform(input, true);

    const GzipResult packed = GzipCodec::zlibTransform(input, false);
    if (!packed.ok()) {
        std::abort();
    }
    const GzipResult unpacked = GzipCodec::zlibTransform(packed.bytes, true);
    if (!unpacked.ok() || unpacked.bytes != input) {
        std::abort();
    }
    return 0;
}
