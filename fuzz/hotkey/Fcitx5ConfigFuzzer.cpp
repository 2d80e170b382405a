// Arbitrary bytes as fcitx5's configuration file: the trigger keys read from it stay within their
// bounds, and deciding on a warning from them never fails, for every recording shortcut.
#include "app/HotkeyConflicts.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > static_cast<std::size_t>(HotkeyConflicts::maxConfigBytes)) {
        return 0;
    }
    const QByteArray config(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QStringList keys = HotkeyConflicts::fcitx5TriggerKeys(config);
    if (keys.size() > HotkeyConflicts::maxTriggerKeys) {
        std::abort();
    }
    for (const QString& key : keys) {
        if (key.isEmpty() || key.size() > HotkeyConflicts::maxKeyLength) {
            std::abort();
        }
    }
    for (HotkeyChoice choice : HotkeyChoices::all()) {
        HotkeyConflicts::warning(choice, keys);
    }
    return 0;
}
