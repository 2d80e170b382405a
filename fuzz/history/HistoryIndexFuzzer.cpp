// Feeds arbitrary bytes to the history index decoder. Whatever it accepts must encode to a file
// that reads back to the same records: a loaded history must never turn unreadable on the next save.
#include "history/HistoryIndex.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const std::optional<QList<InputHistoryEntry>> decoded = HistoryIndex::decode(bytes);
    if (!decoded) {
        return 0;
    }
    // Every record is at least an object's two braces: no record comes from nothing.
    if (static_cast<size_t>(decoded->size()) * 2 > size) {
        std::abort();
    }
    const QByteArray encoded = HistoryIndex::encode(*decoded);
    const std::optional<QList<InputHistoryEntry>> again = HistoryIndex::decode(encoded);
    if (!again || again->size() != decoded->size() || HistoryIndex::encode(*again) != encoded) {
        std::abort();
    }
    return 0;
}
