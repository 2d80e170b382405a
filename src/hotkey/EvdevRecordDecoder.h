#pragma once

#include <cstddef>
#include <linux/input.h>
#include <vector>

// Cuts a byte stream from an evdev device (or anything that speaks its record format) into
// whole input_event records; a record split across reads is kept until its rest arrives.
class EvdevRecordDecoder {
public:
    std::vector<input_event> feed(const void* data, std::size_t size);
    std::size_t pendingBytes() const { return m_pending.size(); }

private:
    std::vector<unsigned char> m_pending;
};
