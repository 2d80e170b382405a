// Arbitrary bytes as the stored rules table: reading never crashes, what is read holds only valid,
// distinct applications within the limit, and it is stored and read back unchanged.

#include "app/AppRules.h"

#include <QByteArray>
#include <QSet>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QString problem;
    const std::optional<AppRules> rules = AppRules::fromJson(bytes, &problem);
    if (!rules) {
        if (problem.isEmpty()) {
            __builtin_trap(); // an unreadable table always says why
        }
        return 0;
    }
    if (rules->rules().size() > AppRules::maxRules) {
        __builtin_trap();
    }
    QSet<QString> seen;
    for (const AppRule& rule : rules->rules()) {
        if (AppRules::applicationError(rule.application) || seen.contains(rule.application)) {
            __builtin_trap();
        }
        seen.insert(rule.application);
    }
    if (AppRules::fromJson(rules->toJson()) != rules) {
        __builtin_trap();
    }
    return 0;
}
