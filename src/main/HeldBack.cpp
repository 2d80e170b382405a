/*
 * Turns command-line arguments into two millisecond delays; a malformed or oversized value is
 * skipped, so that delay keeps its zero or what an earlier argument gave it.
 */
#include "main/HeldBack.h"

#include <cstring>
#include <optional>

namespace {

std::optional<std::chrono::milliseconds> valueOf(const char* argument, const char* flag)
{
    const std::size_t flagLength = std::strlen(flag);
    // A matching prefix proves the argument is at least flagLength long, so reading the character
    // after it stays in bounds.
    if (std::strncmp(argument, flag, flagLength) != 0 || argument[flagLength] != '=') {
        return std::nullopt;
    }
    const char* digits = argument + flagLength + 1;
    // Six digits cannot overflow the sum below; leading zeros count, so "0000005" is refused.
    if (*digits == '\0' || std::strlen(digits) > 6) {
        return std::nullopt;
    }
    long value = 0;
    for (const char* c = digits; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') {
            return std::nullopt;
        }
        value = value * 10 + (*c - '0');
    }
    if (value > HeldBack::maxDelay.count()) {
        return std::nullopt;
    }
    return std::chrono::milliseconds(value);
}

} // namespace

namespace HeldBack {

Delays fromArguments(int argc, const char* const* argv)
{
    Delays delays;
    for (int i = 1; i < argc; ++i) {
        if (argv[i] == nullptr) {
            continue;
        }
        // A repeated flag overwrites: the last valid value wins.
        if (const auto value = valueOf(argv[i], firstWindowFlag)) {
            delays.firstWindow = *value;
        } else if (const auto held = valueOf(argv[i], accessibilityEventsFlag)) {
            delays.accessibilityEvents = *held;
        }
    }
    return delays;
}

} // namespace HeldBack
