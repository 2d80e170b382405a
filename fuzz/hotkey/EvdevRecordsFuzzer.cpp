// Arbitrary bytes from a keyboard device, cut into arbitrary reads: the decoder keeps every byte
// it has not handed out and never hands out more than it got.
#include "hotkey/EvdevRecordDecoder.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    const std::size_t chunk = 1 + data[0] % (3 * sizeof(input_event));
    ++data;
    --size;
    EvdevRecordDecoder decoder;
    std::size_t records = 0;
    for (std::size_t offset = 0; offset < size; offset += chunk) {
        const std::size_t length = offset + chunk <= size ? chunk : size - offset;
        records += decoder.feed(data + offset, length).size();
    }
    if (records * sizeof(input_event) + decoder.pendingBytes() != size ||
        decoder.pendingBytes() >= sizeof(input_event)) {
        std::abort();
    }
    return 0;
}
