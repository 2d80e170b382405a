#pragma once

#include <chrono>

// Hidden options that make this machine look busy, for the end-to-end tests: on a machine busy
// compiling, the main window's first showing came seconds after the start, and the accessibility
// bus's word about the window in front came late. Both are nothing unless given.
namespace HeldBack {

// "--hold-first-window-ms=MS": the main window's first showing waits this long.
inline constexpr const char* firstWindowFlag = "--hold-first-window-ms";
// "--hold-accessibility-events-ms=MS": each focus report of the accessibility bus is taken in this
// much later.
inline constexpr const char* accessibilityEventsFlag = "--hold-accessibility-events-ms";
// Longer values are not taken: the program would look hung.
inline constexpr std::chrono::milliseconds maxDelay{60000};

struct Delays {
    std::chrono::milliseconds firstWindow{0};
    std::chrono::milliseconds accessibilityEvents{0};
};

// The delays the arguments after the program path give; an option that is not exactly
// "FLAG=DIGITS" within maxDelay counts as not given.
Delays fromArguments(int argc, const char* const* argv);

} // namespace HeldBack
