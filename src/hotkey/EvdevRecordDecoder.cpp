#include "hotkey/EvdevRecordDecoder.h"

#include <cstring>

std::vector<input_event> EvdevRecordDecoder::feed(const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    m_pending.insert(m_pending.end(), bytes, bytes + size);
    const std::size_t whole = m_pending.size() / sizeof(input_event);
    std::vector<input_event> records(whole);
    if (whole > 0) {
        std::memcpy(records.data(), m_pending.data(), whole * sizeof(input_event));
        m_pending.erase(m_pending.begin(),
                        m_pending.begin() + static_cast<std::ptrdiff_t>(whole * sizeof(input_event)));
    }
    return records;
}
