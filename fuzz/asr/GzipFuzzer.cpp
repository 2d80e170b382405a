// Gunzipping outside bytes must never crash, over-read or produce more than the cap; compressing
// them must round-trip up to the cap and be refused past it.
#include "asr/GzipCodec.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const GzipResult gunzipped = GzipCodec::zlibTransform(input, true);
    if (gunzipped.bytes.size() > GzipCodec::maxInflatedSize || (!gunzipped.ok() && !gunzipped.bytes.isEmpty())) {
        std::abort();
    }

    const GzipResult packed = GzipCodec::zlibTransform(input, false);
    if (!packed.ok()) {
        std::abort();
    }
    // A cap at a third of the input reaches the limit with small inputs too.
    const qsizetype cap = input.size() / 3;
    const GzipResult unpacked = GzipCodec::zlibTransform(packed.bytes, true, cap);
    if (input.size() <= cap) {
        if (!unpacked.ok() || unpacked.bytes != input) {
            std::abort();
        }
    } else if (unpacked.ok() || unpacked.error->kind() != CompressionError::Kind::outputTooLarge ||
               !unpacked.bytes.isEmpty()) {
        std::abort();
    }
    // A member missing its last byte is never taken as a document.
    if (!GzipCodec::zlibTransform(packed.bytes.chopped(1), true).error) {
        std::abort();
    }
    return 0;
}
